#include "src/signin/watch.h"

#include "platform/url/url.h"
#include "shared-signin/src/net/lock.h"
#include "shared-signin/src/net/log.h"
#include "src/signin/switch.h"

namespace vq::signin {

bool check_signed_out_elsewhere(const shell::WindowHandle& window,
                                const std::string& start_address) {
  const std::int64_t marker = read_signed_out_at(signin_dir());
  std::int64_t seen = SIGNIN_GENERATION.load();
  bool claimed = false;
  while (marker > seen && !claimed) claimed = SIGNIN_GENERATION.compare_exchange_weak(seen, marker);

  if (claimed) {
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    if (auto target = url::parse(start_address)) {
      // The navigation waits for the clearing to finish, so the start address is requested
      // without the cookies of the sign-in that just ended.
      return window
          .clear_browsing_data(
              [window, href = target->href()](shell::Result<void>) { (void)window.navigate(href); })
          .has_value();
    }
    (void)window.clear_browsing_data([](shell::Result<void>) {});
  }
  return window.url().has_value();
}

void watch_signed_out(shell::App& app, shell::WindowHandle window, std::string start_address,
                      std::chrono::milliseconds interval) {
  // False only when the loop has ended or is ending: nothing is left to watch then.
  (void)app.run_on_main_after(interval, [&app, window = std::move(window),
                                         start = std::move(start_address), interval]() mutable {
    if (check_signed_out_elsewhere(window, start))
      watch_signed_out(app, std::move(window), std::move(start), interval);
  });
}

void on_main_window_event(const shell::WindowHandle& window, const std::string& start_address,
                          shell::WindowEvent event) {
  if (event == shell::WindowEvent::kFocused)
    (void)check_signed_out_elsewhere(window, start_address);
}

void start_signed_out_watch(shell::App& app, const shell::WindowHandle& main_window,
                            const std::string& start_address) {
  // A hook that cannot be registered only means the window does not react to focus.
  (void)main_window.on_event([window = main_window, start = start_address](shell::WindowEvent e) {
    on_main_window_event(window, start, e);
  });
  watch_signed_out(app, main_window, start_address);
}

}  // namespace vq::signin
