#include "src/signin/settings.h"

#include <string>

#include "platform/vault/vault.h"
#include "src/settings/settings.h"

namespace vq::signin {

SigninSettings program_signin_settings() {
  return SigninSettings{std::string(settings::api_base()), std::string(settings::extra_ca_file()),
                        &vault::default_backend()};
}

const SigninSettings& signin_settings(shell::App& app) {
  // The first registration wins, so a race of two first uses still yields one value.
  if (const SigninSettings* known = app.state<SigninSettings>()) return *known;
  app.manage(program_signin_settings());
  return *app.state<SigninSettings>();
}

}  // namespace vq::signin
