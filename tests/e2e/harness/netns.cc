/*
 * Moves the calling thread into a new network namespace and brings its loopback interface up. The
 * object returned by enter() holds a descriptor of the old namespace, and its destructor switches
 * back through it.
 */
#include "tests/e2e/harness/netns.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace vq::e2e {

namespace {

std::string os_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A new namespace's loopback starts down.
std::expected<void, std::string> loopback_up() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(os_text("socket"));
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  // Built before close(), which could overwrite errno.
  std::string err = ok ? "" : os_text("bringing lo up");
  ::close(fd);
  if (!ok) return std::unexpected(err);
  return {};
}

}  // namespace

std::expected<std::unique_ptr<PrivateNetwork>, std::string> PrivateNetwork::enter() {
  // Namespaces belong to threads, hence "thread-self" and not "self", which means the main thread.
  int previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (previous < 0) return std::unexpected(os_text("/proc/thread-self/ns/net"));
  if (::unshare(CLONE_NEWNET) != 0) {
    std::string err = os_text("unshare(CLONE_NEWNET)");
    ::close(previous);
    return std::unexpected(err);
  }
  // From here the object owns the descriptor, so a loopback failure also returns the thread to its
  // old namespace.
  std::unique_ptr<PrivateNetwork> ns(new PrivateNetwork(previous));
  if (auto up = loopback_up(); !up) return std::unexpected(up.error());
  return ns;
}

// Must run on the thread that called enter(), because setns() moves only its caller.
PrivateNetwork::~PrivateNetwork() {
  if (::setns(previous_, CLONE_NEWNET) != 0)
    std::cerr << "warning: " << os_text("returning to the previous network namespace") << "\n";
  ::close(previous_);
}

}  // namespace vq::e2e
