#include "src/main/panel.h"

#include "platform/os/ui_language.h"
#include "src/settings/settings.h"

namespace vq::app {

const std::string& panel_url() {
  static const std::string url = "https://" + std::string(settings::platform_host()) +
                                 "/app/shop-store?standalone=1&sv=1.0.0.12";
  return url;
}

std::string display_name_for(std::uint16_t language_id) {
  return (language_id & 0x3FF) == 0x29 ? "کوروانه" : "Korvane";
}

std::string display_name() { return display_name_for(os::user_default_ui_language()); }

}  // namespace vq::app
