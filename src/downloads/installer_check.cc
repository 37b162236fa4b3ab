#include "src/downloads/installer_check.h"

#include "platform/codesign/authenticode.h"
#include "src/downloads/installer_name.h"
#include "src/settings/settings.h"

namespace vq::downloads {

std::expected<void, std::string> check_installer(const std::filesystem::path& file) {
  const auto kind = installer_kind(file.filename().string());
  if (kind != InstallerKind::kExe && kind != InstallerKind::kMsi)
    return std::unexpected(std::string(codesign::kNotAccepted) +
                           ": this kind of file carries no code signature that can be checked");
  codesign::VerifyOptions options;
  options.signer = std::string(settings::installer_signer());
  options.extra_ca_file = std::string(settings::installer_ca_file());
  return codesign::verify_signer(file, options);
}

}  // namespace vq::downloads
