// The event group: listeners of the calling document, and events from pages to pages.
#include "platform/shell/app.h"
#include "platform/shell/args.h"
#include "platform/shell/command_groups.h"

namespace vq::shell {

namespace {

// The event name is checked before the page, so a missing name is reported even to a caller
// without a page. What add_listener returns goes back as the reply.
void event_listen(Invocation& inv) {
  auto event = arg_text(inv, "event");
  if (!event) return inv.reply.fail(event.error());
  if (!inv.page) return inv.reply.fail(access_refusal(inv.name));
  inv.reply.ok(inv.app->add_listener(inv.window.label(), inv.page, *event));
}

void event_unlisten(Invocation& inv) {
  auto id = arg_optional_count(inv, "id");
  if (!id) return inv.reply.fail(id.error());
  // arg_optional_count gives null and a missing key alike as absent, so both are refused here; -1
  // or "7" has already failed above with a type error.
  if (!*id) return inv.reply.fail(missing_key_error(inv, "id"));
  if (!inv.page) return inv.reply.fail(access_refusal(inv.name));
  inv.app->remove_listener(inv.window.label(), *inv.page, **id);
  inv.reply.ok(nullptr);
}

void event_emit(Invocation& inv) {
  auto event = arg_text(inv, "event");
  if (!event) return inv.reply.fail(event.error());
  auto payload = arg_value(inv, "payload");
  // arg_value fails only for a raw byte body, which arg_text above has already refused, so having
  // no value here means there is no payload key, and the event carries null.
  Json value = payload && *payload ? **payload : Json();
  inv.app->emit(*event, value);
  inv.reply.ok(nullptr);
}

// With both names missing the error is about `target`, as it is read first.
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

constexpr PlatformCommand kCommands[] = {
    {"shell:event|emit", &event_emit},
    {"shell:event|emit_to", &event_emit_to},
    {"shell:event|listen", &event_listen},
    {"shell:event|unlisten", &event_unlisten},
};

}  // namespace

std::span<const PlatformCommand> event_commands() { return kCommands; }

}  // namespace vq::shell
