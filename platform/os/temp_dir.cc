/*
 * Creates this user's folder below the temporary folder, or takes over an existing one, and
 * returns its path. The folder is opened without following a link, and its owner and rights are
 * then checked through that descriptor, which is closed again on return.
 */
#include "platform/os/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vq::os {

std::expected<std::filesystem::path, FsError> private_temp_folder(std::string_view name) {
  std::filesystem::path base = temp_folder();
  if (auto made = os::create_directories(base); !made) return std::unexpected(made.error());
  std::filesystem::path dir = base / std::string(name);
  // An existing entry is no failure yet; the checks below judge it.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    int code = errno;
    return std::unexpected(FsError{code, std::strerror(code)});
  }
  // Checked on the opened folder itself, so what is checked is what stands there.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    struct stat link {};
    if (::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return std::unexpected(FsError{ELOOP, dir.string() + " is a symbolic link"});
    return std::unexpected(FsError{code, std::strerror(code)});
  }
  File closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    return std::unexpected(FsError{code, std::strerror(code)});
  }
  if (st.st_uid != ::geteuid())
    return std::unexpected(FsError{EACCES, dir.string() + " belongs to another user"});
  // Comes after the owner check, so only a folder of this user is changed: 0755 becomes 0700, and
  // 0700 is left alone.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    int code = errno;
    return std::unexpected(FsError{code, std::strerror(code)});
  }
  return dir;
}

}  // namespace vq::os
