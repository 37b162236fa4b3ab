/*
 * Keeps the panel address, as text and parsed, in statics built on first use, and checks other
 * addresses against its host. The display name depends on the interface language alone.
 */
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

bool is_https_on_panel_host(std::string_view scheme, std::string_view hostname) {
  const auto& panel = panel_address();
  // An address without a host is refused before the hosts are compared.
  return panel && scheme == "https" && !hostname.empty() && hostname == panel->hostname();
}

bool is_https_on_panel_host(const url::Url& address) {
  return address.has_host() && is_https_on_panel_host(address.scheme(), address.hostname());
}

std::string display_name_for(std::uint16_t language_id) {
  // The mask drops the region bits: 0x0429 becomes 0x29, Persian, while 0x0409 becomes 0x09 and
  // gives "Korvane".
  return (language_id & 0x3FF) == 0x29 ? "کوروانه" : "Korvane";
}

std::string display_name() { return display_name_for(os::user_default_ui_language()); }

}  // namespace vq::app
