#include "shared-signin/src/net/store.h"

#include <utility>

#include "platform/os/fatal.h"
#include "shared-signin/src/net/api.h"

namespace vq::signin {

SigninStore SigninStore::create(std::filesystem::path dir, const SigninSettings& settings) {
  if (settings.vault == nullptr) os::fatal("shared sign-in: no credential store was given");
  return SigninStore{vault_target(),    std::move(dir),
                     LOCK_WAIT,         signin_http_client(settings.extra_ca_file),
                     settings.api_base, settings.vault};
}

}  // namespace vq::signin
