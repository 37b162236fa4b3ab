// Runs the silent Secret Service of silent_secret_service.cc (VQ_SILENT_SECRET_SERVICE names the
// program) on the test's session bus for the life of the object.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/unit/signin/process.h"

namespace vq::test {

class SilentSecretService {
 public:
  SilentSecretService() {
    const char* program = std::getenv("VQ_SILENT_SECRET_SERVICE");
    if (program == nullptr) {
      why_ = "VQ_SILENT_SECRET_SERVICE does not name the silent service";
      return;
    }
    pid_ = start_process(program, {program}, {}, &out_, &err_);
    if (pid_ < 0) {
      why_ = "the silent service did not start";
      return;
    }
    std::string line;
    char c = 0;
    while (line != "ready" && read(out_, &c, 1) == 1) {
      if (c == '\n') break;
      line.push_back(c);
    }
    if (line != "ready") why_ = "the silent service did not take the name";
  }
  ~SilentSecretService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      (void)finish_process(pid_, out_, err_);
    }
  }
  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;

  // Empty when the service owns the name; otherwise why it does not.
  const std::string& why_not() const { return why_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string why_;
};

}  // namespace vq::test
