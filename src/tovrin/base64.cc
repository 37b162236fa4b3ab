#include "src/tovrin/base64.h"

#include "src/tovrin/base64_core.h"

namespace vq::tovrin {

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!decode_base64_into(text, out)) return std::unexpected(std::string("bad base64"));
  return out;
}

}  // namespace vq::tovrin
