// The bodies of the five sign-in page commands. The dispatcher reads the arguments and makes the
// own-page check (both belong to it); these take over from there and answer through the call's
// reply exactly once.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "platform/shell/shell.h"

namespace vq::signin {

// A job's answer as a page receives it: the flag, or the failure text.
using CommandResult = std::expected<bool, std::string>;

// The shared sign-out for both forget commands: false at once when the sign-in is off,
// otherwise the forget job's result ("worker" when it ended without one). done runs on a
// runtime worker, or at once on the calling thread when nothing was started.
void forget_shared(shell::App& app, std::function<void(CommandResult)> done);

// Turn the page's access token (mint) or ticket (share) into the shared record on the blocking
// pool; false when the sign-in is off.
void signin_mint(shell::Invocation& inv, std::string access);
void signin_share(shell::Invocation& inv, std::string ticket);
// {"signed_in": bool}: whether a valid shared record is stored; every vault problem reads as
// signed out. Runs where it is called, without the lock.
shell::Json signin_state(shell::App& app);
void signin_forget(shell::Invocation& inv);
// forget_shared, then, unless it failed: the marker accounted for, the calling web view's
// browsing data cleared and, once that is done, the view sent to panel_address; the answer
// follows the navigation request.
void signin_forget_here(shell::Invocation& inv, std::string panel_address);

}  // namespace vq::signin
