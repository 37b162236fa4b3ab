// The built-in configuration as constant data, generated at build time from app.json (see
// CMakeLists.txt). Texts point into static storage, so the record can be read from any thread
// at any time, also before main().
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace vq::manifest {

struct ConfigData {
  std::optional<std::string_view> product_name;
  std::optional<std::string_view> version;
  std::string_view identifier;
  std::optional<std::string_view> publisher;
  std::string_view frontend_dist;
  std::optional<std::string_view> dev_url;
  std::span<const std::string_view> bundle_icons;
  std::optional<std::string_view> csp;
  bool with_global_page_api = true;
  // Plugin name and its settings as JSON text.
  std::span<const std::pair<std::string_view, std::string_view>> plugins;
  std::string_view authors;
  std::string_view description;
  std::string_view crate_name;
};

extern const ConfigData kBuiltInConfig;

}  // namespace vq::manifest
