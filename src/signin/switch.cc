#include "src/signin/switch.h"

#include "platform/os/env.h"
#include "platform/text/utf8.h"

namespace vq::signin {

std::atomic<std::int64_t> SIGNIN_GENERATION{0};

bool shared_signin_enabled() {
  auto value = os::get_env("VARQO_SHARED_SIGNIN");
  // A value that is not Unicode text cannot be "0", so it leaves the sign-in on.
  if (!value || !vq::text::is_valid_utf8(*value)) return true;
  return vq::text::trim_white_space(*value) != "0";
}

}  // namespace vq::signin
