// The app group: what the application calls itself, and the shell's version.
#include "platform/shell/app.h"
#include "platform/shell/command_groups.h"

namespace vq::shell {

namespace {

constexpr std::string_view kShellVersion = "1.0.0";

// An absent product name falls back to the package's name. One that is set but empty still counts
// as present, so the page gets the empty text.
void app_name(Invocation& inv) {
  const auto& ctx = inv.app->context();
  inv.reply.ok(ctx.config.product_name.value_or(ctx.package_info.name));
}
// There is no fallback to package_info.version: without a configured version the reply is an empty
// string, not an error.
void app_version(Invocation& inv) { inv.reply.ok(inv.app->context().config.version.value_or("")); }
void app_identifier(Invocation& inv) { inv.reply.ok(inv.app->context().config.identifier); }
void app_shell_version(Invocation& inv) { inv.reply.ok(kShellVersion); }

constexpr PlatformCommand kCommands[] = {
    {"shell:app|identifier", &app_identifier},
    {"shell:app|name", &app_name},
    {"shell:app|shell_version", &app_shell_version},
    {"shell:app|version", &app_version},
};

}  // namespace

std::span<const PlatformCommand> app_commands() { return kCommands; }

}  // namespace vq::shell
