// The front-end folder's files, brotli-compressed at build time (generated from dist-stub/).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vq::manifest {

struct EmbeddedFile {
  std::string_view key;  // "/" + path below the front-end folder
  std::span<const std::uint8_t> compressed;
};

// Sorted by key.
std::span<const EmbeddedFile> embedded_front_end_files();

}  // namespace vq::manifest
