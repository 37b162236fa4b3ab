// libFuzzer target for the download chunk decoder (vq::downloads::decode_base64), under
// AddressSanitizer and UndefinedBehaviorSanitizer. Every input must decode exactly as the
// byte-by-byte rule does (the decoder's fast path over whole groups must never differ from it), and
// never write more than the size it reserved from the input length.
//
// Build and run (clang-14; not part of the CI build):
//   cmake -S tests/fuzz -B /tmp/build-fuzz -DCMAKE_CXX_COMPILER=clang++-14
//   cmake --build /tmp/build-fuzz -j4 --target base64_fuzz
//   /tmp/build-fuzz/base64_fuzz -max_total_time=120

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/downloads/base64.h"
#include "tests/support/plain_base64.h"

namespace {

// The rule, written plainly; false stands for "bad base64".
bool reference(std::string_view text, std::string& out) {
  return vq::test::plain_base64_decode(text, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> got;
  bool decoded = vq::downloads::decode_base64(text, got);
  std::string want;
  bool ok = reference(text, want);
  if (decoded != ok) std::abort();
  if (!ok) return 0;
  if (got.size() > size / 4 * 3 + 3) std::abort();
  if (std::string(got.begin(), got.end()) != want) std::abort();
  return 0;
}
