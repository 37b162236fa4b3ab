// Runs a script in node (the build requires it with the tests) and gives what it printed.
#pragma once

#include <fstream>
#include <optional>
#include <string>

#include "platform/os/process.h"
#include "tests/support/temp_dir.h"

namespace vq::test {

// The script's standard output, or nothing when the script failed.
inline std::optional<std::string> node_eval(const std::string& script) {
  const TempDir dir("vq-node-eval");
  const auto path = dir / "script.js";
  std::ofstream(path, std::ios::binary) << script;
  auto r = vq::os::run_and_capture(VQ_NODE, {path.string()});
  if (!r || r->exit_code != 0) return std::nullopt;
  return r->out;
}

}  // namespace vq::test
