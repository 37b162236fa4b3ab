#include "src/tovrin/catalogue_run.h"

#include <memory>

#include "platform/os/fs.h"
#include "platform/os/process.h"
#include "platform/shell/args.h"
#include "src/tovrin/installer_check.h"
#include "src/tovrin/installer_name.h"
#include "src/tovrin/path_text.h"
#include "src/tovrin/slots.h"

namespace vq::tovrin {
namespace {

struct TakenDownload {
  std::filesystem::path path;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
};

// Completeness and the installer check, before anything starts. A download that fails either is
// deleted: it can never run, and no slot refers to it any more.
shell::Result<void> admit(const TakenDownload& d) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(d.path, ec);
  if (ec || size == 0 || size != d.received || (d.total != 0 && d.total != d.received)) {
    (void)os::remove_file(d.path);
    return std::unexpected(std::string("incomplete download"));
  }
  if (auto checked = check_installer(d.path); !checked) {
    (void)os::remove_file(d.path);
    return std::unexpected(checked.error());
  }
  return {};
}

}  // namespace

std::int32_t exit_value(std::uint32_t code) { return static_cast<std::int32_t>(code); }

std::vector<std::string> tovrin_cmd_arguments(const std::filesystem::path& path) {
  const std::string file = path.string();
  if (ascii_lower(path_text(path)).ends_with(".msi"))
    return {"/C", "start", "", "/wait", "msiexec", "/i", file, "/qn"};
  return {"/C", "start", "", "/wait", file, "/S"};
}

shell::Result<shell::Json> run_tovrin_installer(const std::filesystem::path& path,
                                                const std::string& kind) {
  (void)kind;  // the file name alone decides how the installer is run
  os::SpawnOptions opts;
  opts.no_window = true;
  auto code = os::run_and_wait("cmd", tovrin_cmd_arguments(path), opts);
  if (!code) return std::unexpected(code.error());
  (void)os::remove_file(path);
  // A child that a signal ended has no code of its own; the process facility gives -1 for it,
  // which the page reads as a failed install like any other code but 0.
  return shell::Json{{"exit", exit_value(static_cast<std::uint32_t>(*code))}};
}

void varqo_tovrin_install(shell::Invocation& inv) {
  auto slot = slot_of<TovrinSlot>(inv);
  if (!slot) return inv.reply.send(std::unexpected(slot.error()));
  auto kind = shell::arg_optional_text(inv, "kind");
  if (!kind) return inv.reply.send(std::unexpected(kind.error()));

  TakenDownload taken;
  {
    auto held = (*slot)->slot.lock();
    if (!held) return inv.reply.send(std::unexpected(held.error()));
    DownloadSlot& d = **held;
    if (!d.path) return inv.reply.send(std::unexpected(std::string("no download in progress")));
    // The slot is empty from here on; `total` and `received` keep their values until the next
    // begin or cancel.
    taken = {std::move(*d.path), d.total, d.received};
    d.path.reset();
  }

  // The check waits for the signature verifier, so it runs on the blocking pool with the
  // installer, and no runtime worker waits for a child process.
  auto reply = std::make_shared<shell::Reply>(std::move(inv.reply));
  inv.app->runtime().spawn_blocking<shell::Result<shell::Json>>(
      [taken = std::move(taken), kind = kind->value_or("")]() -> shell::Result<shell::Json> {
        if (auto ok = admit(taken); !ok) return std::unexpected(ok.error());
        return run_tovrin_installer(taken.path, kind);
      },
      [reply](std::expected<shell::Result<shell::Json>, std::string> r) {
        if (!r) return reply->send(std::unexpected(r.error()));
        reply->send(std::move(*r));
      });
}

}  // namespace vq::tovrin
