// A finished download on its way to being installed. The page names the files of a slot's
// folder and may begin a download of the same name, and so rewrite the file, at any time; so
// before the installer check looks at a download, the file moves into a folder of its own inside
// the slot's folder whose name no page call can give (page file names never begin with a dot).
// What the check accepted there is what starts.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/os/private_dir.h"

namespace vq::downloads {

class StagedInstaller {
 public:
  // Moves file into a new folder ".install-XXXXXX" beside it; a failure is the system's text
  // and leaves the file where it was.
  static std::expected<StagedInstaller, std::string> stage(const std::filesystem::path& file);

  StagedInstaller(StagedInstaller&&) noexcept = default;
  StagedInstaller& operator=(StagedInstaller&&) noexcept = default;
  StagedInstaller(const StagedInstaller&) = delete;
  StagedInstaller& operator=(const StagedInstaller&) = delete;
  ~StagedInstaller() = default;

  // The file at its new name.
  const std::filesystem::path& file() const { return file_; }
  // Deletes the file and its folder.
  void discard() const;
  // Moves the file back to the name it came from; when something stands there by now, the file
  // is deleted instead. Its folder goes either way.
  void put_back(const std::filesystem::path& original) const;

 private:
  StagedInstaller(os::PrivateDir folder, std::filesystem::path file)
      : folder_(std::move(folder)), file_(std::move(file)) {}
  os::PrivateDir folder_;
  std::filesystem::path file_;
};

}  // namespace vq::downloads
