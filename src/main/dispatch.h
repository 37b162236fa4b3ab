// The command dispatcher: the one place where a page's command call enters the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/shell/shell.h"

namespace vq::app {

enum class Command : std::uint8_t {
  kTtsStop,
  kTtsSpeak,
  kTtsAvailable,
  kGateOpen,
  kGateShow,
  kAppReady,
  kWindowCtl,
  kOpenWindow,
  kOpenAppWindow,
  kSigninMint,
  kSigninShare,
  kSigninState,
  kSigninForget,
  kSigninForgetHere,
  kUpdateBegin,
  kUpdateChunk,
  kUpdateInstall,
  kTovrinBegin,
  kTovrinChunk,
  kTovrinCancel,
  kTovrinInstall,
  kTovrinInstalled,
  kTovrinLaunch,
};

// Exact, case-sensitive match of the 23 command names; allocates nothing.
std::optional<Command> recognize_command(std::string_view name);

// True when the call was taken over (it is answered, now or later, exactly once); false when
// the name is not a command of this program, leaving the call untouched.
bool dispatch_command(shell::Invocation& inv);

}  // namespace vq::app
