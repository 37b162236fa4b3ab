#include "src/signin/commands.h"

#include <memory>
#include <utility>

#include "platform/url/url.h"
#include "shared-signin/src/net/jobs.h"
#include "shared-signin/src/net/lock.h"
#include "shared-signin/src/net/log.h"
#include "shared-signin/src/net/record.h"
#include "shared-signin/src/net/store.h"
#include "src/signin/settings.h"
#include "src/signin/switch.h"

namespace vq::signin {

namespace {

constexpr const char* kWorkerText = "worker";

using SharedReply = std::shared_ptr<shell::Reply>;

SharedReply take_reply(shell::Invocation& inv) {
  return std::make_shared<shell::Reply>(std::move(inv.reply));
}

void send(const SharedReply& reply, const CommandResult& r) {
  if (r) {
    reply->ok(*r);
  } else {
    reply->fail(r.error());
  }
}

// Runs job on the blocking pool; the task that asked has already returned, so no worker waits.
void run_job(shell::App& app, std::function<JobResult()> job,
             std::function<void(CommandResult)> done) {
  app.runtime().spawn_blocking<JobResult>(
      std::move(job), [done = std::move(done)](std::expected<JobResult, std::string> r) {
        if (!r) return done(std::unexpected(std::string(kWorkerText)));
        done(std::move(*r));
      });
}

}  // namespace

void forget_shared(shell::App& app, std::function<void(CommandResult)> done) {
  if (!shared_signin_enabled()) return done(false);
  std::filesystem::path dir = signin_dir();
  run_job(
      app, [settings = signin_settings(app), dir] { return run_forget_job(settings, dir); },
      std::move(done));
}

void signin_mint(shell::Invocation& inv, std::string access) {
  if (!shared_signin_enabled()) return inv.reply.ok(false);
  std::filesystem::path dir = signin_dir();
  SharedReply reply = take_reply(inv);
  run_job(
      *inv.app,
      [settings = signin_settings(*inv.app), dir, access = std::move(access)] {
        return run_mint_job(settings, dir, access);
      },
      [reply](CommandResult r) { send(reply, r); });
}

void signin_share(shell::Invocation& inv, std::string ticket) {
  if (!shared_signin_enabled()) return inv.reply.ok(false);
  std::filesystem::path dir = signin_dir();
  SharedReply reply = take_reply(inv);
  run_job(
      *inv.app,
      [settings = signin_settings(*inv.app), dir, ticket = std::move(ticket)] {
        return run_adopt_job(settings, dir, ticket);
      },
      [reply](CommandResult r) { send(reply, r); });
}

shell::Json signin_state(shell::App& app) {
  bool signed_in = false;
  if (shared_signin_enabled()) {
    SigninStore store = SigninStore::create(signin_dir(), signin_settings(app));
    auto record = read_shared_record(store);
    signed_in = record && record->has_value();
  }
  return shell::Json{{"signed_in", signed_in}};
}

void signin_forget(shell::Invocation& inv) {
  SharedReply reply = take_reply(inv);
  forget_shared(*inv.app, [reply](CommandResult r) { send(reply, r); });
}

void signin_forget_here(shell::Invocation& inv, std::string panel_address) {
  SharedReply reply = take_reply(inv);
  shell::WindowHandle view = inv.window;
  forget_shared(*inv.app, [reply, view, panel = std::move(panel_address)](CommandResult r) {
    if (!r) return send(reply, r);  // nothing cleared, nothing navigated
    const bool removed = *r;
    // Our own sign-out moved the marker; the signed-out check must not take it for one made
    // elsewhere.
    SIGNIN_GENERATION.store(read_signed_out_at(signin_dir()));
    signin_log("forget: this app clears its cookies now");
    auto target = url::parse(panel);
    // Runs on the main thread once the engine has finished clearing (or at once below when the
    // clearing could not even be asked for); the navigation is ignored when it fails.
    auto navigate_and_answer = [reply, view,
                                href = target ? std::optional(target->href()) : std::nullopt,
                                removed](shell::Result<void>) {
      if (href) (void)view.navigate(*href);
      reply->ok(removed);
    };
    if (!view.clear_browsing_data(navigate_and_answer)) navigate_and_answer({});
  });
}

}  // namespace vq::signin
