#include "src/signin/switch.h"

#include "platform/os/env.h"
#include "shared-signin/src/net/text.h"

namespace vq::signin {

std::atomic<std::int64_t> SIGNIN_GENERATION{0};

bool shared_signin_enabled() {
  auto value = os::get_env("VARQO_SHARED_SIGNIN");
  // A value that is not Unicode text cannot be "0", so it leaves the sign-in on.
  if (!value || !is_valid_utf8(*value)) return true;
  return trim_unicode_space(*value) != "0";
}

}  // namespace vq::signin
