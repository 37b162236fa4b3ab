// Domain to ASCII on libidn2's UTS #46 processing (non-transitional).

#include <idn2.h>

#include <cstdlib>

#include "platform/url/host.h"

namespace vq::url::detail {

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const std::string input(domain);
  char* output = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK || output == nullptr) {
    // `output` starts out null and freeing null does nothing, so this covers a failure with or
    // without a buffer.
    std::free(output);
    return std::nullopt;
  }
  // Copied so that the library's buffer can be freed here.
  std::string result(output);
  std::free(output);
  return result;
}

}  // namespace vq::url::detail
