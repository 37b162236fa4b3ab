/*
 * Fills the platform domain into the embedded script on the first call and hands out views of that
 * one static string from then on.
 */
#include "src/main/bridge.h"

#include <string>

#include "src/settings/settings.h"

namespace vq::app {

std::string_view bridge_script_source();  // embedded from bridge/*.js

std::string_view bridge_script() {
  static const std::string text = [] {
    std::string s(bridge_script_source());
    static constexpr std::string_view kMark = "@VQ_PLATFORM_DOMAIN@";
    for (auto pos = s.find(kMark); pos != std::string::npos; pos = s.find(kMark, pos)) {
      s.replace(pos, kMark.size(), settings::platform_domain());
      // Continuing behind the inserted domain keeps a mark inside it from being replaced again
      // without end.
      pos += settings::platform_domain().size();
    }
    return s;
  }();
  return text;
}

}  // namespace vq::app
