#include "shared-signin/src/net/store.h"

#include <utility>

#include "shared-signin/src/net/api.h"

namespace vq::signin {

SigninStore SigninStore::create(std::filesystem::path dir) {
  return SigninStore{vault_target(), std::move(dir), LOCK_WAIT, signin_http_client()};
}

}  // namespace vq::signin
