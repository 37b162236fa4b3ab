#include "shared-signin/src/net/jobs.h"

#include <optional>
#include <utility>

#include "platform/text/utf8.h"
#include "shared-signin/src/net/log.h"
#include "shared-signin/src/net/record.h"
#include "shared-signin/src/net/store.h"

namespace vq::signin {

namespace {

// Redeems the ticket and stores the record it gives, while the caller holds lock.
std::expected<void, SigninError> redeem_and_store(const SigninStore& store, const LockGuard& lock,
                                                  std::string_view ticket) {
  auto session = exchange_ticket(store, ticket);
  if (!session) return std::unexpected(SigninError::from(session.error()));
  auto record = SharedRecord::create(session->user_id, session->refresh_token);
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!lock.still_ours()) return std::unexpected(SigninError::busy());
  if (!vault_write(*store.vault, store.target, record->to_json()))
    return std::unexpected(SigninError::no_vault());
  return {};
}

JobResult finish(std::string_view job, std::expected<void, SigninError> outcome) {
  if (outcome) {
    signin_log(std::string(job) + ": shared record written");
    return true;
  }
  std::string text(outcome.error().text());
  signin_log(std::string(job) + ": " + text);
  return std::unexpected(std::move(text));
}

}  // namespace

SigninError SigninError::from(NetError e) {
  switch (e) {
    case NetError::Refused:
      return refused();
    case NetError::Unavailable:
      return unavailable();
    case NetError::BadReply:
      return bad_reply();
  }
  return unavailable();
}

std::expected<bool, SigninError> sign_out_shared(SigninStore& store) {
  auto lock = acquire_device_lock(store.dir, store.lock_wait);
  if (!lock) return std::unexpected(SigninError::from(lock.error()));
  auto record = read_shared_record(store);
  if (!record) return std::unexpected(SigninError::no_vault());  // the guard releases the lock
  bool had_record = record->has_value();
  if (had_record) send_logout(store, (*record)->refresh_token);
  // A holder that lost the lock while it waited for the platform must not delete a record that
  // the lock's new holder may just have written.
  if (!lock->still_ours()) return std::unexpected(SigninError::busy());
  // Whatever the entry held, valid or not, goes.
  if (!vault_delete(*store.vault, store.target)) return std::unexpected(SigninError::no_vault());
  write_signed_out_marker(store.dir);
  lock->release();
  return had_record;
}

JobResult run_mint_job(SigninSettings settings, std::filesystem::path dir, std::string access) {
  std::optional<SigninStore> store(SigninStore::create(std::move(dir), settings));
  auto outcome = [&]() -> std::expected<void, SigninError> {
    if (vq::text::trim_white_space(access).empty())
      return std::unexpected(SigninError::bad_token());
    auto lock = acquire_device_lock(store->dir, store->lock_wait);
    if (!lock) return std::unexpected(SigninError::from(lock.error()));
    // The token goes out exactly as the page gave it; trimming served only the test above.
    auto ticket = mint_ticket(*store, access);
    if (!ticket) return std::unexpected(SigninError::from(ticket.error()));
    auto stored = redeem_and_store(*store, *lock, *ticket);
    lock->release();
    return stored;
  }();
  store.reset();
  return finish("mint", std::move(outcome));
}

JobResult run_adopt_job(SigninSettings settings, std::filesystem::path dir, std::string ticket) {
  std::optional<SigninStore> store(SigninStore::create(std::move(dir), settings));
  auto outcome = [&]() -> std::expected<void, SigninError> {
    if (vq::text::trim_white_space(ticket).empty())
      return std::unexpected(SigninError::bad_ticket());
    auto lock = acquire_device_lock(store->dir, store->lock_wait);
    if (!lock) return std::unexpected(SigninError::from(lock.error()));
    auto stored = redeem_and_store(*store, *lock, ticket);
    lock->release();
    return stored;
  }();
  store.reset();
  return finish("adopt", std::move(outcome));
}

JobResult run_forget_job(SigninSettings settings, std::filesystem::path dir) {
  std::optional<SigninStore> store(SigninStore::create(std::move(dir), settings));
  auto removed = sign_out_shared(*store);
  store.reset();
  if (!removed) {
    std::string text(removed.error().text());
    signin_log("forget: " + text);
    return std::unexpected(std::move(text));
  }
  signin_log(*removed ? "forget: record removed" : "forget: no record");
  return *removed;
}

}  // namespace vq::signin
