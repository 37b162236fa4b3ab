// Hooks the offline page into the main window's web view: every failed navigation shows a fresh
// offline page in place of the web engine's own error page. The web view reports no cancelled
// navigation, so every status that arrives here is a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vq::app {

// What the hook needs of the web view; the web-view backend fills it in. Both operations are
// called on the event loop thread only.
struct ErrorPageView {
  using LoadFailedHandler =
      std::function<void(std::int32_t status, const std::string& failing_uri)>;

  // Registers handler for every failed load of the web view's main frame, for the life of the web
  // view, with the failure's status (the numbering of the offline page's error text) and the
  // address that failed to load. Registering also turns the web engine's own error page off for
  // this web view. False when the handler could not be registered.
  std::function<bool(LoadFailedHandler handler)> on_load_failed;

  // Shows html in the web view in place of the failed load of failing_uri, the way a page loaded
  // from a string is shown: no request is made.
  std::function<void(const std::string& html, const std::string& failing_uri)> show_html;
};

// Registers the offline page for view. The handler keeps its own copies of the two texts. Any
// failure is silent: the web view then keeps the engine's own error pages.
void install_error_page_hook(ErrorPageView view, std::string display_name,
                             std::string start_address);

}  // namespace vq::app
