/*
 * Carries out window requests: changing a given window, opening a further one, starting another
 * process of the program on an address, and answering a page that must prove where it came from.
 * Both ways of opening an address first pass it through one shared check and then use the parser's
 * form of it, not the caller's text. The two page-bound commands rest on is_own_page instead.
 * Success is answered with JSON null, failure with a text.
 */
#include "src/main/window_commands.h"

#include <algorithm>

#include "platform/os/process.h"
#include "platform/url/url.h"
#include "src/main/panel.h"
#include "src/main/setup.h"

namespace vq::app {

namespace {

using shell::Json;
using shell::Result;

constexpr std::string_view kDefaultLabel = "varqo-game";

enum class AddressCheck { kOk, kNoPanel, kBad, kForeign };

// Writes href only when the result is kOk; on the other results the caller's string is left
// untouched. The missing panel address is tested first, so it is reported even when the address
// itself is malformed.
AddressCheck check_panel_address(const std::string& address, std::string* href) {
  if (!panel_address()) return AddressCheck::kNoPanel;
  auto parsed = url::parse(address);
  if (!parsed) return AddressCheck::kBad;
  if (!is_https_on_panel_host(*parsed)) return AddressCheck::kForeign;
  *href = parsed->href();
  return AddressCheck::kOk;
}

}  // namespace

bool is_own_page(std::string_view window_label, const shell::PageDocument* page) {
  if (!page || window_label != "main") return false;
  const shell::PageOrigin& origin = page->origin;
  // An origin that did not parse is refused before its scheme and hostname are looked at.
  return origin.parsed && is_https_on_panel_host(origin.scheme, origin.hostname);
}

// The fallback stands in only for a missing value and is clamped too. With 320 to 7680, a width of
// 100 gives 320 and 9000 gives 7680.
double clamp_dimension(std::optional<double> value, double fallback, double min, double max) {
  double v = value.value_or(fallback);
  // NaN cannot come from JSON, but a clamp must never pass one on.
  if (!(v >= min)) return min;
  return std::min(v, max);
}

// Drops unwanted characters instead of refusing the label, so "my game!" becomes "mygame" and
// different labels can end up naming the same window.
std::string filter_window_label(const std::optional<std::string>& label) {
  std::string out;
  for (char c : label.value_or(std::string(kDefaultLabel))) {
    // Counts kept characters only, so dropped ones do not use up the limit.
    if (out.size() == 48) break;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_';
    if (keep) out.push_back(c);
  }
  return out.empty() ? std::string(kDefaultLabel) : out;
}

Result<Json> window_ctl(shell::App& app, const shell::WindowHandle& w, const std::string& op,
                        std::optional<double> width, std::optional<double> height) {
  auto done = [](Result<void> r) -> Result<Json> {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
  };
  if (op == "size") {
    const double inner_w = clamp_dimension(width, 1280, 320, 7680);
    const double inner_h = clamp_dimension(height, 800, 240, 4320);
    // On the main thread the handle's operations run at once: the four steps are one trip.
    return app.run_on_main_and_wait([&]() -> Result<Json> {
      (void)w.set_fullscreen(false);
      (void)w.unmaximize();
      // Only a failure of the resize is reported; leaving fullscreen, unmaximizing and centring
      // are best effort.
      auto r = w.set_inner_size(inner_w, inner_h);
      if (!r) return std::unexpected(r.error());
      (void)w.center();
      return Json(nullptr);
    });
  }
  if (op == "close") return done(w.close());
  if (op == "front") {
    (void)w.show();
    return done(w.set_focus());
  }
  if (op == "framed") return done(w.set_decorations(true));
  if (op == "frameless") return done(w.set_decorations(false));
  if (op == "maximize") return done(w.maximize());
  if (op == "fullscreen") return done(w.set_fullscreen(true));
  return std::unexpected(std::string("varqo_window_ctl: unknown op"));
}

Result<Json> open_window(shell::App& app, const std::string& address, std::optional<double> width,
                         std::optional<double> height, const std::optional<std::string>& label,
                         const std::optional<std::string>& title) {
  std::string href;
  switch (check_panel_address(address, &href)) {
    case AddressCheck::kNoPanel:
      return std::unexpected("varqo_open_window: no panel address");
    case AddressCheck::kBad:
      return std::unexpected("varqo_open_window: bad address");
    case AddressCheck::kForeign:
      return std::unexpected("varqo_open_window: foreign host refused");
    case AddressCheck::kOk:
      break;
  }
  std::string name = filter_window_label(label);
  // The job below captures these locals by reference, which holds because this function waits for
  // the job's result before returning.
  shell::WindowConfig cfg;
  cfg.label = name;
  cfg.url = shell::WindowUrl::external(href);
  cfg.title = title.value_or(std::string(kDefaultWindowTitle));
  // The lower limits here, 480 by 360, are higher than the 320 by 240 that window_ctl allows when
  // resizing.
  cfg.width = clamp_dimension(width, 1280, 480, 7680);
  cfg.height = clamp_dimension(height, 800, 360, 4320);
  cfg.focused = true;
  cfg.init_scripts.push_back(further_window_init_script());
  // Look-up and build in one job on the main thread, where windows are made: a second call for
  // the same label, even one made at the same moment, finds the first window.
  return app.run_on_main_and_wait([&]() -> Result<Json> {
    // An existing window keeps its page, title and size; the new values are not applied to it.
    if (auto existing = app.get_window(name)) {
      (void)existing->show();
      (void)existing->set_focus();
      return Json(nullptr);
    }
    auto built = app.create_window(std::move(cfg));
    if (!built) return std::unexpected(built.error());
    (void)built->set_focus();
    return Json(nullptr);
  });
}

Result<Json> open_app_window(const std::string& address) {
  std::string href;
  switch (check_panel_address(address, &href)) {
    case AddressCheck::kNoPanel:
      return std::unexpected("varqo_open_app_window: no panel address");
    case AddressCheck::kBad:
      return std::unexpected("bad address");
    case AddressCheck::kForeign:
      return std::unexpected("foreign host refused");
    case AddressCheck::kOk:
      break;
  }
  auto exe = os::current_exe_path();
  if (!exe) return std::unexpected(exe.error());
  // The address becomes the new process's first argument, the one choose_start_address reads and
  // checks again.
  auto started = os::spawn_detached(*exe, {href});
  if (!started) return std::unexpected(started.error());
  return Json(nullptr);
}

Result<Json> gate_show(const shell::WindowHandle& w, const shell::PageDocument* page) {
  if (!is_own_page(w.label(), page)) return std::unexpected("gate: not the application's own page");
  auto r = w.show();
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

// Changes nothing in the window: the answer itself, null or the error, is the whole result.
Result<Json> app_ready(const shell::WindowHandle& w, const shell::PageDocument* page) {
  if (!is_own_page(w.label(), page))
    return std::unexpected("ready: not the application's own page");
  return Json(nullptr);
}

}  // namespace vq::app
