// The page that the main window shows in place of the web engine's error page when a navigation
// fails: the display name, a short explanation in Persian and English, a Retry button and the
// error code. It goes back to the start address every 10 seconds and when Retry is pressed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vq::app {

// text with "&", "<", ">" and the double quote written as HTML character references, the
// ampersand first so that the later references are not escaped again. The single quote stays.
std::string escape_html(std::string_view text);

// "کدِ خطا · error " followed by status in decimal.
std::string offline_error_text(std::int32_t status);

// The complete HTML document of the offline page. start_address becomes the retry address of the
// page script exactly as given; no text can end the script string or the script element.
std::string build_offline_page(std::string_view display_name, std::int32_t status,
                               std::string_view start_address);

}  // namespace vq::app
