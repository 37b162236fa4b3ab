/*
 * Wraps POSIX file calls and turns their failures into FsError values that carry errno and its
 * text. A File owns one descriptor, with -1 meaning none, and the functions here that open a path
 * hand the descriptor to a File, so later returns close it. read_file and write_file are the open
 * step in front of read_to_end and File::write_all. Stamps and now_ticks share one conversion to
 * ticks, so their times can be compared directly.
 */
#include "platform/os/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vq::os {

namespace {

// Has to run straight after the failing call, because a call in between may overwrite errno. The
// number is copied first since strerror may change errno itself.
FsError last_error() {
  int code = errno;
  return FsError{code, std::strerror(code)};
}

// The system keeps nanoseconds in 0..999999999 with a signed second, so truncating them keeps a
// time before 1970 in the tick that contains it.
std::int64_t to_ticks(std::int64_t sec, std::int64_t nsec) { return sec * 10'000'000 + nsec / 100; }

}  // namespace

bool FsError::already_exists() const { return code == EEXIST; }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak if it were overwritten unclosed. The self-assignment
    // test keeps a File from closing the very descriptor it is about to keep.
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

// Resetting fd_ makes a second close, or the destructor after an explicit close, do nothing.
// Otherwise it could close a number that the system has meanwhile given to another open file.
void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  // Half a second before 1970 arrives as -1 s and 500,000,000 ns, which gives -10,000,000 +
  // 5,000,000 = -5,000,000 ticks.
  s.modified_ticks = to_ticks(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  s.is_directory = S_ISDIR(st.st_mode);
  return s;
}

std::expected<FileStamp, FsError> File::stamp() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(last_error());
  return stamp_of(st);
}

std::expected<void, FsError> File::touch() {
  // A null time argument sets both the access and the modification time to the present.
  if (::futimens(fd_, nullptr) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<std::uint64_t, FsError> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, FsError> File::truncate(std::uint64_t size) {
  while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

void File::write_behind(std::uint64_t written, std::uint64_t end) {
  if (fd_ < 0) return;
  // With written at 8 MiB and end at 12 MiB, this starts writing out 4 MiB from offset 8 MiB, and
  // the call below drops the first 8 MiB. Both system calls take a length of 0 to mean "up to the
  // end of the file", so both are guarded; the test here also keeps the unsigned subtraction from
  // wrapping.
  if (end > written)
    (void)::sync_file_range(fd_, static_cast<off_t>(written), static_cast<off_t>(end - written),
                            SYNC_FILE_RANGE_WRITE);
  // Drops only pages already on the disk, without waiting: whatever is still on its way stays
  // and goes at a later call.
  if (written > 0) (void)::posix_fadvise(fd_, 0, static_cast<off_t>(written), POSIX_FADV_DONTNEED);
}

std::expected<void, FsError> File::write_all(std::string_view data) {
  // Without this test, empty data on a closed File would count as success, because the loop would
  // never reach write.
  if (fd_ < 0) return std::unexpected(FsError{EBADF, std::strerror(EBADF)});
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // If write takes 4 of 10 bytes, the next round offers the remaining 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<File, FsError> create_exclusive(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

std::expected<void, FsError> create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(FsError{ec.value(), ec.message()});
  return {};
}

std::expected<std::string, FsError> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  File closer(fd);
  return read_to_end(fd);
}

std::expected<std::string, FsError> read_to_end(int fd, std::size_t max_size) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Checked after each append, so the limit itself is allowed: with a max_size of 5000, a
    // 5000-byte file passes and a 5001-byte file fails. At most one buffer beyond the limit is
    // held in memory.
    if (out.size() > max_size) return std::unexpected(FsError{EFBIG, std::strerror(EFBIG)});
  }
  return out;
}

std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  File file(fd);
  return file.write_all(data);
}

std::expected<File, FsError> open_append(const std::filesystem::path& path) {
  // There is no O_CREAT, hence the failure on a missing file. O_APPEND places each write at the
  // end as it is at that moment, even if another process has extended the file.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

std::expected<void, FsError> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

std::int64_t now_ticks() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return to_ticks(ts.tv_sec, ts.tv_nsec);
}

std::filesystem::path temp_folder() {
  // A relative value would name another folder after every change of the working directory,
  // and reach the programs we start as such: it counts as unset.
  const char* v = std::getenv("TMPDIR");
  // An empty value fails the second test like a relative one: "" and "tmp" both give /tmp, while
  // "/var/tmp" is used as it is.
  if (v != nullptr && *v == '/') return v;
  return "/tmp";
}

}  // namespace vq::os
