// The read-only application context that the web-view shell is built from. The program fills it
// with its built-in values (manifest/); the shell keeps it for the life of the process, and any
// thread may read it without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/acl.h"

namespace vq::shell {

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> publisher;
  std::string frontend_dist;           // folder the embedded assets were made from
  std::optional<std::string> dev_url;  // never set: the embedded files are always served
  std::vector<std::string> bundle_icons;
  std::optional<std::string> csp;    // none: no policy is added to any page
  bool with_global_page_api = true;  // the page API script goes into every page
  std::map<std::string, std::string> plugins;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release part, empty when absent
  std::string build;  // build metadata, empty when absent
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the name the program's package is built under
};

// Pixels top-down, four bytes a pixel: red, green, blue, alpha.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// Embedded front-end files: key is "/" + path below the front-end folder, value the file's
// brotli-compressed bytes (static data of the executable).
struct AssetTable {
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> files;
  std::vector<std::string> global_csp_hashes;
  std::map<std::string, std::vector<std::string>> page_csp_hashes;
};

struct AppContext {
  AppConfig config;
  AssetTable assets;
  Icon default_window_icon;
  PackageInfo package_info;
  Permissions permissions;  // manifests and the resolved allow table
};

}  // namespace vq::shell
