// Whether the test runs inside run_with_keyring.sh with a working keyring, and why not.
#pragma once

#include <cstdlib>
#include <string>

namespace vq::test {

// Empty when a private, unlocked keyring is available; otherwise the reason it is not.
inline std::string keyring_unavailable_reason() {
  if (const char* why = std::getenv("VQ_KEYRING_UNAVAILABLE"); why != nullptr)
    return std::string("no Secret Service for this test: ") + why;
  if (std::getenv("VQ_KEYRING_READY") == nullptr)
    return "no Secret Service for this test: not started through run_with_keyring.sh";
  return {};
}

}  // namespace vq::test

// Skips the calling test (it must stand in the test body itself) when there is no keyring.
#define VQ_SKIP_WITHOUT_KEYRING()                                                \
  do {                                                                           \
    if (auto vq_why = ::vq::test::keyring_unavailable_reason(); !vq_why.empty()) \
      GTEST_SKIP() << vq_why;                                                    \
  } while (false)
