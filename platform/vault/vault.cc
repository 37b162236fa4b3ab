#include "platform/vault/vault.h"

#include "platform/vault/secret_service/secret_service_backend.h"

namespace vq::vault {

Backend& default_backend() {
  static SecretServiceBackend backend;
  return backend;
}

}  // namespace vq::vault
