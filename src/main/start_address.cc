#include "src/main/start_address.h"

#include "platform/url/url.h"
#include "src/main/panel.h"
#include "src/main/utf8.h"

namespace vq::app {

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    // U+FFFD written out in the text is valid; one made from a bad sequence takes one byte.
    if (next_code_point(s, i) == 0xFFFD && i == at + 1) return false;
  }
  return true;
}

std::string choose_start_address(const std::vector<std::string>& args) {
  const std::string& panel = panel_url();
  if (args.size() < 2) return panel;
  const std::string& arg = args[1];
  // The parser would read an invalid sequence as U+FFFD and could still accept the address;
  // such an argument is not a text the user wrote, so it never becomes the start address.
  if (!is_valid_utf8(arg)) return panel;
  auto parsed = url::parse(arg);
  auto base = url::parse(panel);
  if (!parsed || !base) return panel;
  if (parsed->scheme() != "https" || !parsed->has_host()) return panel;
  if (parsed->hostname() != base->hostname()) return panel;
  return arg;
}

}  // namespace vq::app
