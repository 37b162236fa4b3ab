// The whole content of a file as bytes; empty when it cannot be read (the test's own checks on
// the content then tell what is missing).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vq::test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vq::test
