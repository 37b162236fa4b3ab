// The program's built-in addresses and names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace vq::app {

// PANEL_URL: "https://" + the platform host + "/app/shop-store?standalone=1&sv=1.0.0.12".
const std::string& panel_url();
// PANEL_URL parsed; empty only when the built-in platform host makes no valid address.
const std::optional<url::Url>& panel_address();
// The rule for addresses the panel may open and start with: https, with a host that is the
// panel's host as the URL parser writes hosts (the port is not compared). False for every
// address when PANEL_URL does not parse.
bool is_https_on_panel_host(const url::Url& address);
// The same rule for an address given by its scheme and its host as the URL parser writes them.
bool is_https_on_panel_host(std::string_view scheme, std::string_view hostname);

// "کوروانه" when the user's interface language is Persian (primary language 0x29), else
// "Korvane". Asks the system afresh on every call.
std::string display_name();
// The same rule for a given language id.
std::string display_name_for(std::uint16_t language_id);

// Title of further windows that name none.
inline constexpr std::string_view kDefaultWindowTitle = "وارقو";

}  // namespace vq::app
