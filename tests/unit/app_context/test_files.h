// Reading the committed source files the built-in data was made from.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vq::test {

inline std::string source_path(const std::string& relative) {
  return std::string(VQ_SOURCE_DIR) + "/" + relative;
}

inline std::string read_source(const std::string& relative) {
  std::ifstream in(source_path(relative), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> read_source_bytes(const std::string& relative) {
  const std::string text = read_source(relative);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace vq::test
