// The handle every shared sign-in operation builds for itself and drops when it ends.
#pragma once

#include <chrono>
#include <filesystem>

#include "platform/http/http.h"
#include "shared-signin/src/net/lock.h"
#include "shared-signin/src/net/vault.h"

namespace vq::signin {

struct SigninStore {
  VaultTarget target;
  std::filesystem::path dir;  // the sign-in directory
  std::chrono::milliseconds lock_wait;
  http::Client client;

  // The vault target of the shared record, dir, LOCK_WAIT and a fresh sign-in HTTPS client.
  static SigninStore create(std::filesystem::path dir);
};

}  // namespace vq::signin
