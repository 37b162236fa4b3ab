// The program's built-in addresses and names.
#pragma once

#include <string>
#include <string_view>

namespace vq::app {

// PANEL_URL: "https://" + the platform host + "/app/shop-store?standalone=1&sv=1.0.0.12".
const std::string& panel_url();

// "کوروانه" when the user's interface language is Persian (primary language 0x29), else
// "Korvane". Asks the system afresh on every call.
std::string display_name();
// The same rule for a given language id.
std::string display_name_for(std::uint16_t language_id);

// Title of further windows that name none.
inline constexpr std::string_view kDefaultWindowTitle = "وارقو";

}  // namespace vq::app
