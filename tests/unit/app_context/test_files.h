// Reading the committed source files the built-in data was made from.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/read_file.h"

namespace vq::test {

inline std::string source_path(const std::string& relative) {
  return std::string(VQ_SOURCE_DIR) + "/" + relative;
}

inline std::string read_source(const std::string& relative) {
  return vq::test::read_file(source_path(relative));
}

inline std::vector<std::uint8_t> read_source_bytes(const std::string& relative) {
  const std::string text = read_source(relative);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace vq::test
