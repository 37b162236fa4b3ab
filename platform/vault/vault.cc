#include "platform/vault/vault.h"

#include <atomic>

#include "platform/vault/secret_service/secret_service_backend.h"

namespace vq::vault {

namespace {
std::atomic<Backend*> g_replacement{nullptr};
}  // namespace

Backend& default_backend() {
  static SecretServiceBackend backend;
  return backend;
}

Backend& backend() {
  Backend* b = g_replacement.load();
  return b != nullptr ? *b : default_backend();
}

void replace_backend_for_tests(Backend* replacement) { g_replacement.store(replacement); }

}  // namespace vq::vault
