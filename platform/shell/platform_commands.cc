#include "platform/shell/platform_commands.h"

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/os/env.h"
#include "platform/shell/args.h"

namespace vq::shell {

namespace {

using Handler = void (*)(Invocation&);

constexpr std::string_view kShellVersion = "1.0.0";

// ---- event group

void event_listen(Invocation& inv) {
  auto event = arg_text(inv, "event");
  if (!event) return inv.reply.fail(event.error());
  if (!inv.page) return inv.reply.fail(access_refusal(inv.name));
  inv.reply.ok(inv.app->add_listener(inv.window.label(), inv.page, *event));
}

void event_unlisten(Invocation& inv) {
  auto id = arg_optional_count(inv, "id");
  if (!id) return inv.reply.fail(id.error());
  if (!*id) return inv.reply.fail(missing_key_error(inv, "id"));
  if (!inv.page) return inv.reply.fail(access_refusal(inv.name));
  inv.app->remove_listener(inv.window.label(), *inv.page, **id);
  inv.reply.ok(nullptr);
}

void event_emit(Invocation& inv) {
  auto event = arg_text(inv, "event");
  if (!event) return inv.reply.fail(event.error());
  auto payload = arg_value(inv, "payload");
  Json value = payload && *payload ? **payload : Json();
  inv.app->emit(*event, value);
  inv.reply.ok(nullptr);
}

void event_emit_to(Invocation& inv) {
  auto target = arg_text(inv, "target");
  if (!target) return inv.reply.fail(target.error());
  auto event = arg_text(inv, "event");
  if (!event) return inv.reply.fail(event.error());
  auto payload = arg_value(inv, "payload");
  Json value = payload && *payload ? **payload : Json();
  inv.app->emit_to(*target, *event, value);
  inv.reply.ok(nullptr);
}

// ---- app group

void app_name(Invocation& inv) {
  const auto& ctx = inv.app->context();
  inv.reply.ok(ctx.config.product_name.value_or(ctx.package_info.name));
}
void app_version(Invocation& inv) { inv.reply.ok(inv.app->context().config.version.value_or("")); }
void app_identifier(Invocation& inv) { inv.reply.ok(inv.app->context().config.identifier); }
void app_shell_version(Invocation& inv) { inv.reply.ok(kShellVersion); }

// ---- window group: the calling window, or the one named by `label`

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

// ---- path group: pure text operations on "/"-separated paths, plus the base folders

std::string normalize_path(std::string_view path) {
  bool absolute = path.starts_with('/');
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

Result<std::vector<std::string>> text_list(Invocation& inv, const char* key) {
  auto v = arg_value(inv, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(missing_key_error(inv, key));
  if (!(*v)->is_array()) return std::unexpected(type_error(inv, key, **v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : **v) {
    if (!item.is_string()) return std::unexpected(type_error(inv, key, item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

void path_join(Invocation& inv) {
  auto parts = text_list(inv, "paths");
  if (!parts) return inv.reply.fail(parts.error());
  std::string joined;
  for (const auto& p : *parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  inv.reply.ok(normalize_path(joined));
}

void path_resolve(Invocation& inv) {
  auto parts = text_list(inv, "paths");
  if (!parts) return inv.reply.fail(parts.error());
  std::string acc = std::filesystem::current_path().string();
  for (const auto& p : *parts) {
    if (p.starts_with('/'))
      acc = p;
    else if (!p.empty())
      acc += "/" + p;
  }
  inv.reply.ok(normalize_path(acc));
}

void path_normalize(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  inv.reply.ok(normalize_path(*p));
}

std::string_view base_name(std::string_view p) {
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  auto slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

void path_basename(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  auto ext = arg_optional_text(inv, "ext");
  if (!ext) return inv.reply.fail(ext.error());
  std::string base(base_name(*p));
  if (*ext && !(*ext)->empty() && base.ends_with(**ext) && base != **ext)
    base.resize(base.size() - (*ext)->size());
  inv.reply.ok(base);
}

void path_dirname(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  std::string_view s = *p;
  while (s.size() > 1 && s.ends_with('/')) s.remove_suffix(1);
  auto slash = s.rfind('/');
  if (slash == std::string_view::npos) return inv.reply.ok(".");
  inv.reply.ok(slash == 0 ? std::string("/") : std::string(s.substr(0, slash)));
}

void path_extname(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  std::string_view base = base_name(*p);
  auto dot = base.rfind('.');
  inv.reply.ok(dot == std::string_view::npos || dot == 0 ? std::string()
                                                         : std::string(base.substr(dot + 1)));
}

void path_is_absolute(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  inv.reply.ok(p->starts_with('/'));
}

void path_resolve_directory(Invocation& inv) {
  auto dir = arg_text(inv, "directory");
  if (!dir) return inv.reply.fail(dir.error());
  const std::string& id = inv.app->context().config.identifier;
  const std::string home = os::get_env("HOME").value_or("");
  std::string out;
  if (*dir == "home")
    out = home;
  else if (*dir == "temp")
    out = os::get_env("TMPDIR").value_or("/tmp");
  else if (*dir == "config")
    out = os::xdg_dir(os::XdgDir::kConfig, home);
  else if (*dir == "data")
    out = os::xdg_dir(os::XdgDir::kData, home);
  else if (*dir == "cache")
    out = os::xdg_dir(os::XdgDir::kCache, home);
  else if (*dir == "app_config")
    out = os::xdg_dir(os::XdgDir::kConfig, home) + "/" + id;
  else if (*dir == "app_data")
    out = os::xdg_dir(os::XdgDir::kData, home) + "/" + id;
  else if (*dir == "app_cache")
    out = os::xdg_dir(os::XdgDir::kCache, home) + "/" + id;
  else
    return inv.reply.fail("unknown directory: " + *dir);
  if (out.empty()) return inv.reply.fail("unknown path");
  inv.reply.ok(out);
}

struct Entry {
  std::string_view name;
  Handler handler;
};

constexpr Entry kCommands[] = {
    {"shell:app|identifier", &app_identifier},
    {"shell:app|name", &app_name},
    {"shell:app|shell_version", &app_shell_version},
    {"shell:app|version", &app_version},
    {"shell:event|emit", &event_emit},
    {"shell:event|emit_to", &event_emit_to},
    {"shell:event|listen", &event_listen},
    {"shell:event|unlisten", &event_unlisten},
    {"shell:path|basename", &path_basename},
    {"shell:path|dirname", &path_dirname},
    {"shell:path|extname", &path_extname},
    {"shell:path|is_absolute", &path_is_absolute},
    {"shell:path|join", &path_join},
    {"shell:path|normalize", &path_normalize},
    {"shell:path|resolve", &path_resolve},
    {"shell:path|resolve_directory", &path_resolve_directory},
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

bool handle_platform_command(Invocation& inv) {
  for (const auto& e : kCommands) {
    if (e.name == inv.name) {
      e.handler(inv);
      return true;
    }
  }
  return false;
}

}  // namespace vq::shell
