// A file path as text for a page.
#pragma once

#include <filesystem>
#include <string>

namespace vq::downloads {

// The path's bytes as UTF-8, with every invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vq::downloads
