// The window group: queries of the calling window, or of the one named by `label`, the
// window list, and the maximize toggle.
#include <type_traits>
#include <utility>

#include "platform/shell/app.h"
#include "platform/shell/args.h"
#include "platform/shell/command_groups.h"

namespace vq::shell {

namespace {

std::optional<WindowHandle> target_window(Invocation& inv) {
  auto label = arg_optional_text(inv, "label");
  if (!label) {
    inv.reply.fail(label.error());
    return std::nullopt;
  }
  if (!*label) return inv.window;
  auto w = inv.app->get_window(**label);
  if (!w) inv.reply.fail("window not found");
  return w;
}

template <class T>
void answer(Invocation& inv, Result<T> r) {
  if (!r) return inv.reply.fail(r.error());
  if constexpr (std::is_same_v<T, std::pair<double, double>>) {
    inv.reply.ok(Json{{"width", r->first}, {"height", r->second}});
  } else {
    inv.reply.ok(*r);
  }
}

template <auto Query>
void window_query(Invocation& inv) {
  if (auto w = target_window(inv)) answer(inv, ((*w).*Query)());
}

template <auto Query>
void window_position(Invocation& inv) {
  auto w = target_window(inv);
  if (!w) return;
  auto r = ((*w).*Query)();
  if (!r) return inv.reply.fail(r.error());
  inv.reply.ok(Json{{"x", r->first}, {"y", r->second}});
}

template <bool Value>
void window_constant(Invocation& inv) {
  if (target_window(inv)) inv.reply.ok(Value);
}

void window_list(Invocation& inv) {
  Json labels = Json::array();
  for (const auto& w : inv.app->windows()) labels.push_back(w.label());
  inv.reply.ok(std::move(labels));
}

void window_toggle_maximize(Invocation& inv) {
  auto w = target_window(inv);
  if (!w) return;
  auto r = w->toggle_maximize();
  if (!r) return inv.reply.fail(r.error());
  inv.reply.ok(nullptr);
}

constexpr PlatformCommand kCommands[] = {
    {"shell:webview|list", &window_list},
    {"shell:window|inner_position", &window_position<&WindowHandle::position>},
    {"shell:window|inner_size", &window_query<&WindowHandle::inner_size>},
    {"shell:window|is_always_on_top", &window_constant<false>},
    {"shell:window|is_closable", &window_constant<true>},
    {"shell:window|is_decorated", &window_query<&WindowHandle::is_decorated>},
    {"shell:window|is_enabled", &window_constant<true>},
    {"shell:window|is_focused", &window_query<&WindowHandle::is_focused>},
    {"shell:window|is_fullscreen", &window_query<&WindowHandle::is_fullscreen>},
    {"shell:window|is_maximizable", &window_constant<true>},
    {"shell:window|is_maximized", &window_query<&WindowHandle::is_maximized>},
    {"shell:window|is_minimizable", &window_constant<true>},
    {"shell:window|is_minimized", &window_query<&WindowHandle::is_minimized>},
    {"shell:window|is_modal", &window_constant<false>},
    {"shell:window|is_resizable", &window_query<&WindowHandle::is_resizable>},
    {"shell:window|is_skip_taskbar", &window_constant<false>},
    {"shell:window|is_visible", &window_query<&WindowHandle::is_visible>},
    {"shell:window|list", &window_list},
    {"shell:window|outer_position", &window_position<&WindowHandle::position>},
    {"shell:window|outer_size", &window_query<&WindowHandle::outer_size>},
    {"shell:window|scale_factor", &window_query<&WindowHandle::scale_factor>},
    {"shell:window|theme", &window_query<&WindowHandle::theme>},
    {"shell:window|title", &window_query<&WindowHandle::title>},
    {"shell:window|toggle_maximize", &window_toggle_maximize},
};

}  // namespace

std::span<const PlatformCommand> window_commands() { return kCommands; }

}  // namespace vq::shell
