// The operations that change the shared sign-in of the machine's user: the shared sign-out and
// the mint, adopt and forget jobs, with the failure type they share.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared-signin/src/net/api.h"
#include "shared-signin/src/net/lock.h"

namespace vq::signin {

class SigninError {
 public:
  enum class Kind { Busy, Refused, NoVault, Other };

  static SigninError busy() { return SigninError(Kind::Busy, "busy"); }
  static SigninError refused() { return SigninError(Kind::Refused, "refused"); }
  static SigninError no_vault() { return SigninError(Kind::NoVault, "no-vault"); }
  // The four texts that Other carries; none is ever built at run time.
  static SigninError unavailable() { return SigninError(Kind::Other, "unavailable"); }
  static SigninError bad_reply() { return SigninError(Kind::Other, "bad-reply"); }
  static SigninError bad_token() { return SigninError(Kind::Other, "bad-token"); }
  static SigninError bad_ticket() { return SigninError(Kind::Other, "bad-ticket"); }

  // Either kind of lock failure means the lock was not taken; the file system's text is dropped.
  static SigninError from(const LockError&) { return busy(); }
  static SigninError from(NetError e);

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }

  friend bool operator==(const SigninError& a, const SigninError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  SigninError(Kind kind, std::string_view text) : kind_(kind), text_(text) {}

  Kind kind_;
  std::string_view text_;  // always a literal
};

struct SigninStore;
struct SigninSettings;

// Ends the shared sign-in: logout request, vault entry deleted, marker advanced, all under the
// device lock. True when a valid record was read and removed; fails only with Busy or NoVault
// (Busy also when the lock was lost before the delete: then nothing is deleted).
std::expected<bool, SigninError> sign_out_shared(SigninStore& store);

// A job's answer: true (or the forget flag), or an owned copy of the failure text. Each job
// writes exactly one log line. Each builds its own store from settings and dir.
using JobResult = std::expected<bool, std::string>;

JobResult run_mint_job(SigninSettings settings, std::filesystem::path dir, std::string access);
JobResult run_adopt_job(SigninSettings settings, std::filesystem::path dir, std::string ticket);
JobResult run_forget_job(SigninSettings settings, std::filesystem::path dir);

}  // namespace vq::signin
