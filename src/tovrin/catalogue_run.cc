#include "src/tovrin/catalogue_run.h"

#include <memory>

#include "platform/os/fs.h"
#include "platform/os/process.h"
#include "platform/shell/args.h"
#include "src/downloads/installer_check.h"
#include "src/downloads/installer_name.h"
#include "src/downloads/slot.h"
#include "src/downloads/staged_installer.h"
#include "src/tovrin/catalogue_download.h"

namespace vq::tovrin {
namespace {

using downloads::StagedInstaller;

// Takes the download out of the slot and out of the page's reach, if it is whole. A download
// that is not is deleted: it can never run, and no slot refers to it any more.
shell::Result<StagedInstaller> take_out(downloads::GuardedSlot& slot) {
  auto held = slot.lock();
  if (!held) return std::unexpected(held.error());
  downloads::DownloadSlot& d = **held;
  if (!d.path) return std::unexpected(std::string("no download in progress"));
  // The slot is empty from here on; `total` and `received` keep their values until the next
  // begin or cancel. The move happens under the lock, so a begin of the same name makes a new
  // file that this install never touches.
  const std::filesystem::path path = std::move(*d.path);
  d.path.reset();
  if (downloads::completeness(path, d.total, d.received) != downloads::Completeness::kComplete) {
    (void)os::remove_file(path);
    return std::unexpected(std::string("incomplete download"));
  }
  auto staged = StagedInstaller::stage(path);
  if (!staged) (void)os::remove_file(path);
  return staged;
}

// The check, the run and the clean-up, as one blocking job.
shell::Result<shell::Json> check_and_run(const StagedInstaller& staged) {
  if (auto checked = downloads::check_installer(staged.file()); !checked) {
    staged.discard();
    return std::unexpected(checked.error());
  }
  auto ran = run_tovrin_installer(staged.file());
  // A failed start leaves the file where it is, in the temporary folder.
  if (ran) staged.discard();
  return ran;
}

}  // namespace

std::vector<std::string> tovrin_cmd_arguments(const std::filesystem::path& path) {
  const std::string file = path.string();
  if (downloads::installer_kind(path.filename().string()) == downloads::InstallerKind::kMsi)
    return {"/C", "start", "", "/wait", "msiexec", "/i", file, "/qn"};
  return {"/C", "start", "", "/wait", file, "/S"};
}

shell::Result<shell::Json> run_tovrin_installer(const std::filesystem::path& path) {
  os::SpawnOptions opts;
  opts.no_window = true;
  auto code = os::run_and_wait("cmd", tovrin_cmd_arguments(path), opts);
  if (!code) return std::unexpected(code.error());
  // Exit codes have 8 bits here. A child that a signal ended has no code of its own; the process
  // facility gives -1 for it, which the page reads as a failed install like any other code but 0.
  return shell::Json{{"exit", *code}};
}

void varqo_tovrin_install(shell::Invocation& inv) {
  auto slot = downloads::slot_of<TovrinSlot>(inv);
  if (!slot) return inv.reply.send(std::unexpected(slot.error()));
  // `kind` must be a text when it is given, but the file name alone decides how the installer
  // is run.
  if (auto kind = shell::arg_optional_text(inv, "kind"); !kind)
    return inv.reply.send(std::unexpected(kind.error()));

  auto staged = take_out((*slot)->slot);
  if (!staged) return inv.reply.send(std::unexpected(staged.error()));

  // The check waits for the signature verifier, so it runs on the blocking pool with the
  // installer, and no runtime worker waits for a child process.
  auto reply = std::make_shared<shell::Reply>(std::move(inv.reply));
  inv.app->runtime().spawn_blocking<shell::Result<shell::Json>>(
      [staged = std::make_shared<StagedInstaller>(std::move(*staged))] {
        return check_and_run(*staged);
      },
      [reply](std::expected<shell::Result<shell::Json>, std::string> r) {
        if (!r) return reply->send(std::unexpected(r.error()));
        reply->send(std::move(*r));
      });
}

}  // namespace vq::tovrin
