#include "src/main/start_address.h"

#include "platform/text/utf8.h"
#include "platform/url/url.h"
#include "src/main/panel.h"

namespace vq::app {

std::string choose_start_address(const std::vector<std::string>& args) {
  const std::string& panel = panel_url();
  if (args.size() < 2) return panel;
  const std::string& arg = args[1];
  // The parser would read an invalid sequence as U+FFFD and could still accept the address;
  // such an argument is not a text the user wrote, so it never becomes the start address.
  if (!text::is_valid_utf8(arg)) return panel;
  auto parsed = url::parse(arg);
  if (!parsed || !is_https_on_panel_host(*parsed)) return panel;
  return arg;
}

}  // namespace vq::app
