#include "platform/shell/platform_commands.h"

#include <string>

#include "platform/shell/args.h"

namespace vq::shell {

namespace {

using Handler = void (*)(Invocation&);

// ---- event group

void event_listen(Invocation& inv) {
  auto event = arg_text(inv, "event");
  if (!event) return inv.reply.fail(event.error());
  inv.reply.ok(inv.app->add_listener(inv.window.label(), *event));
}

void event_unlisten(Invocation& inv) {
  auto id = arg_optional_count(inv, "id");
  if (!id) return inv.reply.fail(id.error());
  if (!*id) return inv.reply.fail(arg_error(inv, "id", "command " + inv.name + " missing required key id"));
  inv.app->remove_listener(inv.window.label(), **id);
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

struct Entry {
  std::string_view name;
  Handler handler;
};

constexpr Entry kCommands[] = {
    {"shell:event|listen", &event_listen},
    {"shell:event|unlisten", &event_unlisten},
    {"shell:event|emit", &event_emit},
    {"shell:event|emit_to", &event_emit_to},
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
