/*
 * Keeps a folder open by descriptor and reaches its entries relative to that descriptor, so a
 * later rename of the folder does not lead these calls elsewhere. open does the checks on owner
 * and rights, and make_unique passes its new folder through it too. Reading and writing an entry
 * follow the same pattern: open it, check its type on the open descriptor, and only then touch the
 * content. The stored path serves for path() and for the last step of remove_all.
 */
#include "platform/os/private_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace vq::os {

namespace {

// For an error number saved earlier, when errno may no longer hold it.
FsError error_of(int code) { return FsError{code, std::strerror(code)}; }
FsError last_error() { return error_of(errno); }

// A string_view need not end in a zero byte, which the system calls require. Used inside a call's
// arguments, the temporary string lives until that call returns.
std::string name_text(std::string_view name) { return std::string(name); }

// renameat2 without replacing; a file system without the flag gets a second name, then loses
// the first one, which never replaces anything either.
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  // These two codes mean that the file system lacks the flag or the kernel lacks the call. Other
  // failures are final, such as EEXIST for a taken name or EXDEV across file systems, and errno is
  // left for the caller to read.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // linkat itself fails with EEXIST when the target name is taken. Linking before unlinking means
  // the file has a name at every moment.
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) return -1;
  return ::unlinkat(from_dir, from, 0);
}

}  // namespace

PrivateDir::PrivateDir(PrivateDir&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PrivateDir& PrivateDir::operator=(PrivateDir&& other) noexcept {
  if (this != &other) {
    // Closing the old folder also gives up a lock taken through this handle.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PrivateDir::~PrivateDir() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<PrivateDir, FsError> PrivateDir::open(const std::filesystem::path& path,
                                                    bool create) {
  if (create) {
    // A bare name such as "cache" has no parent part, so there is nothing to create above it.
    if (path.has_parent_path()) {
      if (auto made = os::create_directories(path.parent_path()); !made)
        return std::unexpected(made.error());
    }
    // EEXIST is accepted whether the folder is old or another process made it just now; the checks
    // below decide whether it can be used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  // O_NOFOLLOW concerns the last part of the path only, so links among the parents are still
  // followed. O_DIRECTORY makes a pipe or a device fail here instead of being opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved because lstat may overwrite errno. The lstat only picks a clearer error for a link,
    // since the failed open may have reported it as ENOTDIR.
    const int code = errno;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return std::unexpected(FsError{ELOOP, path.string() + " is a symbolic link"});
    return std::unexpected(error_of(code));
  }
  // Owns the descriptor from here on, so each refusal below closes it.
  PrivateDir dir(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(error_of(ENOTDIR));
  if (st.st_uid != ::geteuid())
    return std::unexpected(FsError{EACCES, path.string() + " belongs to another user"});
  // Refused rather than narrowed, because taking the right away would not undo what others may
  // already have put inside. Mode 0777 fails here, while 0755 passes and becomes 0700 below.
  if ((st.st_mode & S_IWOTH) != 0)
    return std::unexpected(FsError{EACCES, "other users may write to " + path.string()});
  // Checked and changed on the opened folder itself, so it is the folder that stands there.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) return std::unexpected(last_error());
  return dir;
}

std::expected<PrivateDir, FsError> PrivateDir::make_unique(const std::filesystem::path& parent,
                                                           std::string_view prefix) {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, which
  // afterwards holds the real path. The parent must already exist.
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(last_error());
  return open(tmpl, false);
}

std::expected<bool, FsError> PrivateDir::try_lock_exclusive() const {
  int rc;
  do {
    // The lock belongs to this opening of the folder, not to the process: a second PrivateDir on
    // the same path gets false even within one process, while asking again through the same handle
    // gets true.
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return std::unexpected(last_error());
}

void PrivateDir::unlock() const { (void)::flock(fd_, LOCK_UN); }

std::expected<File, FsError> PrivateDir::create_exclusive(std::string_view name) const {
  int fd = ::openat(fd_, name_text(name).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

std::expected<FileStamp, FsError> PrivateDir::stamp(std::string_view name) const {
  struct stat st {};
  if (::fstatat(fd_, name_text(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(last_error());
  // Built the same way as File::stamp, so same_file on the two tells whether name still leads to a
  // file that is already open.
  return stamp_of(st);
}

std::expected<void, FsError> PrivateDir::rename_no_replace(std::string_view from,
                                                           std::string_view to) const {
  std::string f = name_text(from), t = name_text(to);
  if (rename_no_replace_at(fd_, f.c_str(), fd_, t.c_str()) != 0)
    return std::unexpected(last_error());
  return {};
}

std::expected<void, FsError> PrivateDir::move_in(const std::filesystem::path& from,
                                                 std::string_view name) const {
  // AT_FDCWD makes a relative from start at the working directory, while name starts at this
  // folder.
  if (rename_no_replace_at(AT_FDCWD, from.c_str(), fd_, name_text(name).c_str()) != 0)
    return std::unexpected(last_error());
  return {};
}

std::expected<void, FsError> PrivateDir::move_out(std::string_view name,
                                                  const std::filesystem::path& to) const {
  if (rename_no_replace_at(fd_, name_text(name).c_str(), AT_FDCWD, to.c_str()) != 0)
    return std::unexpected(last_error());
  return {};
}

void PrivateDir::remove_all() const {
  // Names first, removal after: a folder is not changed while it is being read.
  std::vector<std::string> names;
  // Opened anew instead of handing over fd_, because closedir closes the descriptor it was given
  // and fd_ is still needed for the removals below.
  if (int listed = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); listed >= 0) {
    if (DIR* d = ::fdopendir(listed)) {
      while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
      }
      ::closedir(d);
    } else {
      ::close(listed);
    }
  }
  // Flag 0 removes no folders, so a subfolder stays, and the rmdir after it then fails and leaves
  // this folder in place.
  for (const std::string& n : names) (void)::unlinkat(fd_, n.c_str(), 0);
  (void)::rmdir(path_.c_str());
}

std::expected<void, FsError> PrivateDir::remove(std::string_view name) const {
  if (::unlinkat(fd_, name_text(name).c_str(), 0) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<std::string, FsError> PrivateDir::read_regular(std::string_view name,
                                                             std::size_t max_size) const {
  // Without O_NONBLOCK, opening a pipe that has no writer would wait for one. For a regular file
  // the flag changes nothing.
  int fd = ::openat(fd_, name_text(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  File closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  // Checked on the open descriptor before the first read, so the file that is checked is the one
  // that is read.
  if (!S_ISREG(st.st_mode)) return std::unexpected(FsError{EINVAL, "not a regular file"});
  return read_to_end(fd, max_size);
}

std::expected<void, FsError> PrivateDir::write_regular(std::string_view name,
                                                       std::string_view data) const {
  // No O_TRUNC: nothing is changed before the file is known to be a regular one.
  int fd = ::openat(fd_, name_text(name).c_str(),
                    O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  // A pipe without a reader already fails at the open because of O_NONBLOCK; one with a reader
  // gets as far as the type check.
  if (fd < 0) return std::unexpected(last_error());
  File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(FsError{EINVAL, "not a regular file"});
  // The descriptor is new and stands at offset 0, so write_all fills the emptied file from its
  // start. An existing file keeps its rights, as 0600 applies only on creation.
  if (::ftruncate(fd, 0) != 0) return std::unexpected(last_error());
  return file.write_all(data);
}

}  // namespace vq::os
