#include "platform/os/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vq::os {

void fatal(std::string_view message) {
  // write(2) rather than iostreams: this may run on any thread, in any state.
  std::string line(message);
  line.push_back('\n');
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::abort();
}

}  // namespace vq::os
