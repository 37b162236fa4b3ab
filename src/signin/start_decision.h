// The start decision: open the main window already signed in when the machine holds a shared
// record, through a one-time hand-off address; otherwise keep the start address.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <string_view>

#include "shared-signin/src/net/store.h"

namespace vq::signin {

// Why the start address stays.
enum class StartFallback : std::uint8_t { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view start_fallback_text(StartFallback reason);

// The hand-off address or start_address unchanged; never fails and writes exactly one log line.
// Runs before the main window exists, on any thread: at most the lock wait and two requests
// bounded by the sign-in client's time-outs.
std::string decide_start_address(const SigninSettings& settings, const std::string& start_address);

// The same decision on a thread of its own, so that it runs while the shell starts up; the
// caller owns the future, and its get() waits for the decision. The settings are copied, and the
// credential store they name must outlive the decision. No future (valid() false) when no thread
// can be started: the caller then decides by itself.
std::future<std::string> decide_start_address_ahead(SigninSettings settings,
                                                    std::string start_address);

}  // namespace vq::signin
