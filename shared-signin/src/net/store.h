// The handle every shared sign-in operation builds for itself and drops when it ends, and the
// settings the program hands the library to build it with.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/http/http.h"
#include "platform/vault/vault.h"
#include "shared-signin/src/net/lock.h"
#include "shared-signin/src/net/vault.h"

namespace vq::signin {

// What the library takes from the program above it: the program builds this once from its own
// settings and passes it to every operation.
struct SigninSettings {
  std::string api_base;             // https origin of the sign-in API, without a trailing "/"
  std::string extra_ca_file;        // PEM file to trust besides the system store; empty: none
  vault::Backend* vault = nullptr;  // the credential store; not owned, outlives every store
};

struct SigninStore {
  VaultTarget target;
  std::filesystem::path dir;  // the sign-in directory
  std::chrono::milliseconds lock_wait;
  http::Client client;
  std::string api_base;   // from SigninSettings
  vault::Backend* vault;  // from SigninSettings; never null

  // The vault target of the shared record, dir, LOCK_WAIT, a fresh sign-in HTTPS client that
  // trusts settings.extra_ca_file, and the settings' API base and credential store. A missing
  // credential store is a fault of the caller: fatal().
  static SigninStore create(std::filesystem::path dir, const SigninSettings& settings);
};

}  // namespace vq::signin
