// Child processes. A program name without "/" is looked up on PATH, as the shell would. A child
// gets the argument vector as it is and only the three standard descriptors.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vq::os {

enum class Stdio { kInherit, kNull };

struct SpawnOptions {
  // Windows: start with CREATE_NO_WINDOW. Kept so callers state their intent; no effect here.
  bool no_window = false;
  Stdio stdin_mode = Stdio::kInherit;
  Stdio stdout_mode = Stdio::kInherit;
  Stdio stderr_mode = Stdio::kInherit;
};

struct CaptureResult {
  int exit_code = -1;  // -1 when the child ended by a signal
  std::string out;     // everything the child wrote on standard output
};

// Starts program with args, waits for it and returns its exit code. The error is the operating
// system's text when the program cannot be started.
std::expected<int, std::string> run_and_wait(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const SpawnOptions& opts = {});

// As run_and_wait, capturing standard output (opts.stdout_mode is ignored).
std::expected<CaptureResult, std::string> run_and_capture(const std::string& program,
                                                          const std::vector<std::string>& args,
                                                          const SpawnOptions& opts = {});

// Starts program and does not wait for it; the child is reaped in the background when it
// ends, so no zombie stays behind.
std::expected<void, std::string> spawn_detached(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const SpawnOptions& opts = {});

// This process's id.
long current_pid();

// Path of the running executable.
std::expected<std::string, std::string> current_exe_path();

}  // namespace vq::os
