// Files and folders: the few operations whose exact system behaviour matters to callers
// (exclusive creation, whole-file reads and writes, modification times at fine resolution).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

struct stat;

namespace vq::os {

// An operating-system failure: its error number (so callers can tell "exists" or "missing" from
// the rest) and its message as the system formats it.
struct FsError {
  int code = 0;
  std::string message;

  bool already_exists() const;
};

// Which file stands at a name, and when it was last written: two stamps are equal only for the
// same file, unchanged since.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ticks = 0;  // 100 ns ticks since 1970-01-01 UTC, as now_ticks
  bool is_directory = false;

  bool same_file(const FileStamp& other) const {
    return device == other.device && inode == other.inode;
  }
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of what fstat or fstatat found.
FileStamp stamp_of(const struct ::stat& st);

// An open file, closed when the handle goes.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Writes all of data, repeating interrupted or short writes.
  std::expected<void, FsError> write_all(std::string_view data);
  // The file's size in bytes.
  std::expected<std::uint64_t, FsError> size() const;
  // Which file this is and when it was last written.
  std::expected<FileStamp, FsError> stamp() const;
  // Sets the last-write time to now. Works on the open file, whatever name it has by then.
  std::expected<void, FsError> touch();
  // Cuts the file (or extends it with zeros) to size bytes.
  std::expected<void, FsError> truncate(std::uint64_t size);
  // For a file written from start to end in pieces, as downloads are, after writing
  // [written, end): starts putting that piece on the disk and drops from memory what came before
  // it and is on the disk already. Nothing waits for the disk. The system's cache then holds the
  // last pieces instead of the whole file, and the next pieces reuse its pages rather than take
  // fresh memory. The data is in the file either way: a failure here only loses the saving and
  // is not reported.
  void write_behind(std::uint64_t written, std::uint64_t end);
  void close();

 private:
  int fd_ = -1;
};

// Creates path for writing and fails with already_exists() when anything stands there. Of two
// processes that try at once, exactly one succeeds. The new file gets the system's default rights.
std::expected<File, FsError> create_exclusive(const std::filesystem::path& path);

// Creates the folder and any missing parents; an existing folder is success.
std::expected<void, FsError> create_directories(const std::filesystem::path& path);

std::expected<std::string, FsError> read_file(const std::filesystem::path& path);
// Everything left to read from an open descriptor; more than max_size bytes is EFBIG.
std::expected<std::string, FsError> read_to_end(int fd, std::size_t max_size = SIZE_MAX);

// Creates path or truncates it, then writes all of data.
std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view data);

// Opens an existing file for appending; a missing file fails with ENOENT.
std::expected<File, FsError> open_append(const std::filesystem::path& path);

// Removes one file (not a folder); a missing file fails with ENOENT.
std::expected<void, FsError> remove_file(const std::filesystem::path& path);

// The wall clock in 100-nanosecond ticks since 1970-01-01 UTC (earlier times are negative), the
// unit of FileStamp::modified_ticks.
std::int64_t now_ticks();

// The system's temporary folder, always an absolute path: TMPDIR when it holds one, else /tmp.
// It is not created.
std::filesystem::path temp_folder();

}  // namespace vq::os
