// A folder that only its owner can change, opened once and used through that handle. It may lie
// in a folder that every local user shares (the temporary folder), where another user could
// compute its name and create it, or plant links and special files in it first: so it is used
// only when it is a real folder of this user that nobody else may write to, and its files are
// reached without following links and never through an open that could block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/fs.h"

namespace vq::os {

class PrivateDir {
 public:
  PrivateDir(PrivateDir&& other) noexcept;
  PrivateDir& operator=(PrivateDir&& other) noexcept;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir();

  // Opens the folder at path. With create, a missing folder is made with rights for its owner
  // alone (missing parents get the system's default rights). Fails when path is a link or not a
  // folder, when another user owns it, or when others may write to it; a folder of ours that
  // others may only read or enter is narrowed to its owner.
  static std::expected<PrivateDir, FsError> open(const std::filesystem::path& path, bool create);
  // Makes a new folder in parent, named prefix and six random characters, that nobody else
  // created first and only its owner may enter.
  static std::expected<PrivateDir, FsError> make_unique(const std::filesystem::path& parent,
                                                        std::string_view prefix);

  const std::filesystem::path& path() const { return path_; }

  // An advisory lock on the folder itself among the processes that ask for it, for short
  // critical sections. It never waits: false when another open of the folder holds it; a
  // failure where the file system has no such locks. The system drops it when this handle
  // closes or its process ends.
  std::expected<bool, FsError> try_lock_exclusive() const;
  void unlock() const;

  // Creates name for writing, for this user alone; fails with already_exists() when anything,
  // a link included, stands there.
  std::expected<File, FsError> create_exclusive(std::string_view name) const;
  // The entry itself; a link is not followed.
  std::expected<FileStamp, FsError> stamp(std::string_view name) const;
  // Renames within the folder; fails with already_exists() when to exists, replacing nothing.
  std::expected<void, FsError> rename_no_replace(std::string_view from, std::string_view to) const;
  // Removes a file or a link (not a folder).
  std::expected<void, FsError> remove(std::string_view name) const;
  // Moves the file at from (on the same file system) into this folder as name, replacing
  // nothing.
  std::expected<void, FsError> move_in(const std::filesystem::path& from,
                                       std::string_view name) const;
  // Moves name out of this folder to the path to, replacing nothing.
  std::expected<void, FsError> move_out(std::string_view name,
                                        const std::filesystem::path& to) const;
  // Removes every file and link in the folder, then the folder itself. Failures are ignored:
  // what cannot be removed stays.
  void remove_all() const;
  // The content of a regular file of at most max_size bytes. A link, a folder, a pipe or a
  // device fails at once, without waiting for a writer; so does a larger file.
  std::expected<std::string, FsError> read_regular(std::string_view name,
                                                   std::size_t max_size) const;
  // Creates name or truncates it, then writes all of data; refuses anything but a regular file,
  // without waiting for a reader.
  std::expected<void, FsError> write_regular(std::string_view name, std::string_view data) const;

 private:
  PrivateDir(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace vq::os
