#include "shared-signin/src/net/log.h"

#include <cstdio>
#include <string>

namespace vq::signin {

void signin_log(std::string_view message) {
  // One write for the whole line, so lines of concurrent jobs do not interleave.
  std::string line = "[varqo-signin] ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vq::signin
