#include "src/tovrin/installer_check.h"

#include "platform/codesign/installer_check.h"
#include "src/settings/settings.h"

namespace vq::tovrin {

std::expected<void, std::string> check_installer(const std::filesystem::path& file) {
  codesign::CheckOptions options;
  options.signer = std::string(settings::installer_signer());
  options.extra_ca_file = std::string(settings::installer_ca_file());
  return codesign::check_installer(file, options);
}

}  // namespace vq::tovrin
