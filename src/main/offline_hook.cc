/*
 * Moves the view's show_html and both texts into one handler and registers it; on a failure that
 * handler builds the page and shows it.
 */
#include "src/main/offline_hook.h"

#include <utility>

#include "src/main/offline_page.h"

namespace vq::app {
namespace {

using ShowHtml = std::function<void(const std::string&, const std::string&)>;

void show_page(const ShowHtml& show_html, const std::string& display_name,
               const std::string& start_address, std::int32_t status,
               const std::string& failing_uri) {
  // Calling an empty std::function throws, so a view without show_html is skipped.
  if (!show_html) return;
  show_html(build_offline_page(display_name, status, start_address), failing_uri);
}

}  // namespace

void install_error_page_hook(ErrorPageView view, std::string display_name,
                             std::string start_address) {
  if (!view.on_load_failed) return;
  // The handler owns what it captures, because view and the parameters are gone once this function
  // returns.
  ErrorPageView::LoadFailedHandler handler =
      [show = std::move(view.show_html), name = std::move(display_name),
       start = std::move(start_address)](std::int32_t status, const std::string& failing_uri) {
        show_page(show, name, start, status, failing_uri);
      };
  // A failed registration leaves the engine's own error page in place, which is acceptable.
  (void)view.on_load_failed(std::move(handler));
}

}  // namespace vq::app
