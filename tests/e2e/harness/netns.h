// A private network namespace for the calling thread, with its own loopback, so that a test can
// serve on port 443 of localhost (addresses the program accepts may carry no port) without
// touching the machine's network. Threads and processes that the thread starts afterwards live
// in it too; the thread returns to its old namespace when the object goes.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace vq::e2e {

class PrivateNetwork {
 public:
  // Fails with the reason when no namespace can be made here (no right to, or no support).
  static std::expected<std::unique_ptr<PrivateNetwork>, std::string> enter();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

 private:
  explicit PrivateNetwork(int previous) : previous_(previous) {}
  int previous_;
};

}  // namespace vq::e2e
