#include "src/signin/start_decision.h"

#include <expected>
#include <system_error>
#include <utility>

#include "shared-signin/src/net/api.h"
#include "shared-signin/src/net/lock.h"
#include "shared-signin/src/net/log.h"
#include "shared-signin/src/net/record.h"
#include "shared-signin/src/net/store.h"
#include "shared-signin/src/net/vault.h"
#include "shared-signin/src/url/handoff.h"
#include "src/signin/switch.h"

namespace vq::signin {

namespace {

// Everything from taking the lock to the hand-off address. The guard is released on every way
// out before the caller logs, so the line never precedes the release.
std::expected<std::string, StartFallback> renew_and_hand_off(SigninStore& store,
                                                             const std::string& start_address) {
  auto lock = acquire_device_lock(store.dir, store.lock_wait);
  if (!lock) return std::unexpected(StartFallback::Busy);
  auto fail = [&lock](StartFallback reason) {
    lock->release();
    return std::unexpected(reason);
  };

  auto stored = read_shared_record(store);
  if (!stored) return fail(StartFallback::NoVault);
  if (!stored->has_value()) return fail(StartFallback::NoRecord);
  const SharedRecord& record = **stored;

  auto renewed = refresh_session(store, record.refresh_token);
  if (!renewed) {
    if (renewed.error() == NetError::Refused) {
      // The API no longer knows this sign-in; a record written by the lock's new holder, had
      // this one lost it meanwhile, is another matter.
      if (!lock->still_ours()) return fail(StartFallback::Busy);
      (void)vault_delete(*store.vault, store.target);
      return fail(StartFallback::Refused);
    }
    return fail(StartFallback::Offline);
  }

  // The old refresh token may already be spent; the renewed record replaces it before the
  // ticket is asked for, so a failed ticket still leaves a usable record behind.
  auto next = SharedRecord::create(record.user_id, renewed->refresh_token);
  if (!next) return fail(StartFallback::NoVault);
  if (!lock->still_ours()) return fail(StartFallback::Busy);
  if (!vault_write(*store.vault, store.target, next->to_json()))
    return fail(StartFallback::NoVault);

  auto ticket = mint_ticket(store, renewed->token);
  if (!ticket) {
    if (ticket.error() == NetError::Refused) {
      if (!lock->still_ours()) return fail(StartFallback::Busy);
      (void)vault_delete(*store.vault, store.target);
      return fail(StartFallback::Refused);
    }
    return fail(StartFallback::Offline);
  }

  // The next path comes from the start address alone, never from the API's replies.
  std::string address = session_url(store.api_base, *ticket, normalize_next_path(start_address));
  lock->release();
  return address;
}

}  // namespace

std::string_view start_fallback_text(StartFallback reason) {
  switch (reason) {
    case StartFallback::NoRecord:
      return "no-record";
    case StartFallback::Refused:
      return "refused";
    case StartFallback::Offline:
      return "offline";
    case StartFallback::Busy:
      return "busy";
    case StartFallback::NoVault:
      return "no-vault";
  }
  return "no-record";
}

std::string decide_start_address(const SigninSettings& settings, const std::string& start_address) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return start_address;
  }
  SigninStore store = SigninStore::create(signin_dir(), settings);
  // Before the lock: a sign-out that completes while this start waits is newer than this value,
  // so the signed-out check acts on it.
  SIGNIN_GENERATION.store(read_signed_out_at(store.dir));

  auto address = renew_and_hand_off(store, start_address);
  if (!address) {
    signin_log("start: own sign-in (" + std::string(start_fallback_text(address.error())) + ")");
    return start_address;
  }
  signin_log("start: shared session \u2192 ticket hand-off");
  return std::move(*address);
}

std::future<std::string> decide_start_address_ahead(SigninSettings settings,
                                                    std::string start_address) {
  try {
    return std::async(std::launch::async,
                      [settings = std::move(settings), start = std::move(start_address)] {
                        return decide_start_address(settings, start);
                      });
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace vq::signin
