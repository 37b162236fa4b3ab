#include "src/main/update.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/os/process.h"
#include "platform/text/utf8.h"
#include "src/downloads/installer_check.h"
#include "src/downloads/installer_name.h"
#include "src/downloads/staged_installer.h"

namespace vq::app {
namespace {

// How long the program stays after an update installer has started: the answer reaches the page
// first.
constexpr std::chrono::milliseconds kExitDelay{900};

shell::Result<std::string> install(UpdateSlot& slot, shell::App& app) {
  std::filesystem::path path;
  std::optional<downloads::StagedInstaller> staged;
  {
    auto held = slot.slot.lock();
    if (!held) return std::unexpected(held.error());
    if (!(*held)->path) return std::unexpected(std::string("no download in progress"));
    // The path stays in the slot; its file moves out of the page's reach before it is checked,
    // so a later chunk or install there finds no file, and nothing the page writes from now on
    // reaches the installer.
    path = *(*held)->path;
    switch (downloads::completeness(path, (*held)->total, (*held)->received)) {
      case downloads::Completeness::kIncomplete:
        return std::unexpected(std::string("incomplete download"));
      case downloads::Completeness::kSizeMismatch:
        return std::unexpected(std::string("size mismatch"));
      case downloads::Completeness::kComplete:
        break;
    }
    auto moved = downloads::StagedInstaller::stage(path);
    if (!moved) return std::unexpected(moved.error());
    staged.emplace(std::move(*moved));
  }
  // A failure leaves the download as it was, for the page to go on with.
  if (auto checked = downloads::check_installer(staged->file()); !checked) {
    staged->put_back(path);
    return std::unexpected(checked.error());
  }
  if (auto started = start_update_installer(staged->file()); !started) {
    staged->put_back(path);
    return std::unexpected(started.error());
  }
  // The installer runs from its own folder, which stays for it. A loop that is ending already
  // ends the program by itself.
  (void)app.run_on_main_after(kExitDelay, [&app] { (void)app.exit(0); });
  return text::lossy_utf8(staged->file().native());
}

}  // namespace

shell::Result<void> start_update_installer(const std::filesystem::path& path) {
  StartForm form = update_start_form(path);
  if (form.make_executable) {
    // A downloaded file has no execute right, and an AppImage is started as itself.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::chmod(path.c_str(), st.st_mode | S_IXUSR) != 0)
      return std::unexpected("Failed to start installer: " + std::string(std::strerror(errno)));
  }
  os::SpawnOptions opts;
  opts.no_window = form.no_window;
  opts.stdout_mode = os::Stdio::kNull;
  opts.stderr_mode = os::Stdio::kNull;
  if (auto started = os::spawn_detached(form.program, form.args, opts); !started)
    return std::unexpected("Failed to start installer: " + started.error());
  return {};
}

StartForm update_start_form(const std::filesystem::path& installer) {
  const std::string file = installer.string();
  switch (downloads::installer_kind(installer.filename().string())
              .value_or(downloads::InstallerKind::kDeb)) {
    case downloads::InstallerKind::kExe:
    case downloads::InstallerKind::kMsi:
      return {"cmd", {"/C", "start", "", file, "/S", "/UPDATE", "/R"}, true, false};
    case downloads::InstallerKind::kAppImage:
      return {file, {}, false, true};
    case downloads::InstallerKind::kDeb:
      break;
  }
  return {"xdg-open", {file}, false, false};
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return p >= 100.0 ? 100 : static_cast<std::int32_t>(p);
}

std::string progress_payload(const UpdateProgress& progress) {
  std::string out;
  out.reserve(128);
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "{\"received\":%llu,\"total\":%llu,\"percent\":%d}",
                        static_cast<unsigned long long>(progress.received),
                        static_cast<unsigned long long>(progress.total), progress.percent);
  out.append(buf, static_cast<std::size_t>(n));
  return out;
}

void emit_update_progress(shell::App& app, const UpdateProgress& progress) {
  app.emit_json_text(kProgressEvent, progress_payload(progress));
}

void varqo_update_begin(shell::Invocation& inv) {
  auto slot = downloads::slot_of<UpdateSlot>(inv);
  if (!slot) return inv.reply.send(std::unexpected(slot.error()));
  auto r = downloads::begin_from_call(inv, (*slot)->slot, kUpdateFolder);
  if (!r) return inv.reply.send(std::unexpected(r.error()));
  inv.reply.send(shell::Json(std::move(*r)));
}

void varqo_update_chunk(shell::Invocation& inv) {
  auto slot = downloads::slot_of<UpdateSlot>(inv);
  if (!slot) return inv.reply.send(std::unexpected(slot.error()));
  auto r = downloads::chunk_from_call(inv, (*slot)->slot);
  if (!r) return inv.reply.send(std::unexpected(r.error()));
  // Sent with the slot's lock released.
  emit_update_progress(*inv.app, {r->received, r->total, update_percent(r->received, r->total)});
  inv.reply.send(shell::Json(r->received));
}

void varqo_update_install(shell::Invocation& inv) {
  auto slot = downloads::slot_of<UpdateSlot>(inv);
  if (!slot) return inv.reply.send(std::unexpected(slot.error()));
  auto r = install(**slot, *inv.app);
  if (!r) return inv.reply.send(std::unexpected(r.error()));
  inv.reply.send(shell::Json(std::move(*r)));
}

}  // namespace vq::app
