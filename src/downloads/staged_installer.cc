#include "src/downloads/staged_installer.h"

namespace vq::downloads {

std::expected<StagedInstaller, std::string> StagedInstaller::stage(
    const std::filesystem::path& file) {
  auto folder = os::PrivateDir::make_unique(file.parent_path(), ".install-");
  if (!folder) return std::unexpected(folder.error().message);
  const std::string name = file.filename().string();
  if (auto moved = folder->move_in(file, name); !moved) {
    folder->remove_all();
    return std::unexpected(moved.error().message);
  }
  std::filesystem::path staged = folder->path() / name;
  return StagedInstaller(std::move(*folder), std::move(staged));
}

void StagedInstaller::discard() const { folder_.remove_all(); }

void StagedInstaller::put_back(const std::filesystem::path& original) const {
  (void)folder_.move_out(file_.filename().string(), original);
  folder_.remove_all();
}

}  // namespace vq::downloads
