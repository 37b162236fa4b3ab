// The catalogue installer run: a download of the catalogue slot, checked, run silently through
// the command processor and waited for, then deleted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/shell/shell.h"

namespace vq::tovrin {

// The page command, as the body of a task on the async runtime: it answers {"exit": code} once
// the installer has ended, or one failure text.
void varqo_tovrin_install(shell::Invocation& inv);

// The blocking job's run: starts "cmd" for the installer at path, waits for it and gives
// {"exit": code}, or the operating system's text when "cmd" cannot be started.
shell::Result<shell::Json> run_tovrin_installer(const std::filesystem::path& path);

// The argument vector of "cmd" for one installer: msiexec for ".msi" (any case), the installer
// itself with "/S" for every other file.
std::vector<std::string> tovrin_cmd_arguments(const std::filesystem::path& path);

}  // namespace vq::tovrin
