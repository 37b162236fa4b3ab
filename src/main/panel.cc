#include "src/main/panel.h"

#include "platform/os/ui_language.h"
#include "src/settings/settings.h"

namespace vq::app {

const std::string& panel_url() {
  static const std::string url = "https://" + std::string(settings::platform_host()) +
                                 "/app/shop-store?standalone=1&sv=1.0.0.12";
  return url;
}

const std::optional<url::Url>& panel_address() {
  static const std::optional<url::Url> parsed = url::parse(panel_url());
  return parsed;
}

bool is_https_on_panel_host(const url::Url& address) {
  const auto& panel = panel_address();
  return panel && address.scheme() == "https" && address.has_host() &&
         address.hostname() == panel->hostname();
}

std::string display_name_for(std::uint16_t language_id) {
  return (language_id & 0x3FF) == 0x29 ? "کوروانه" : "Korvane";
}

std::string display_name() { return display_name_for(os::user_default_ui_language()); }

}  // namespace vq::app
