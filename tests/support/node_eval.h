// Runs a script in node (when the build found it) and gives what it printed.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/os/process.h"

namespace vq::test {

inline bool have_node() {
#ifdef VQ_NODE
  return true;
#else
  return false;
#endif
}

// The script's standard output, or nothing when node is missing or the script failed.
inline std::optional<std::string> node_eval(const std::string& script) {
#ifdef VQ_NODE
  const auto path = std::filesystem::temp_directory_path() /
                    ("vq-node-eval-" + std::to_string(::getpid()) + ".js");
  std::ofstream(path, std::ios::binary) << script;
  auto r = vq::os::run_and_capture(VQ_NODE, {path.string()});
  std::filesystem::remove(path);
  if (!r || r->exit_code != 0) return std::nullopt;
  return r->out;
#else
  (void)script;
  return std::nullopt;
#endif
}

}  // namespace vq::test
