// The on/off switch of the shared sign-in and the newest sign-out this process has accounted for.
#pragma once

#include <atomic>
#include <cstdint>

namespace vq::signin {

// Off only when VARQO_SHARED_SIGNIN, trimmed of Unicode white space, is exactly "0". Read anew
// at every call, so a changed environment takes effect at the next use.
bool shared_signin_enabled();

// The newest signed-out marker value this process has accounted for; 0 at start. Written by the
// start decision, by forget-here and by the signed-out check.
extern std::atomic<std::int64_t> SIGNIN_GENERATION;

}  // namespace vq::signin
