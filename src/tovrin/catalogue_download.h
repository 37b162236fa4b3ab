// The catalogue's download slot: the catalogue installer bridge streams an installer into it
// (begin, chunks, or cancel) for varqo_tovrin_install to run.
#pragma once

#include <string_view>

#include "platform/shell/shell.h"
#include "src/downloads/slot.h"

namespace vq::tovrin {

// Managed state of the shell, registered by the setup step.
struct TovrinSlot {
  downloads::GuardedSlot slot;
};

inline constexpr std::string_view kTovrinFolder = "varqo-tovrin";

// The page commands: read their arguments from the call and answer it.
void varqo_tovrin_begin(shell::Invocation& inv);
void varqo_tovrin_chunk(shell::Invocation& inv);
// Empties the slot and deletes its file; null, also when there was no download.
void varqo_tovrin_cancel(shell::Invocation& inv);

}  // namespace vq::tovrin
