#include "manifest/app/app_context.h"

#include <string>
#include <utility>

#include "manifest/app/config_data.h"
#include "manifest/app/embedded_assets.h"
#include "manifest/app/semver.h"
#include "manifest/permissions/permissions.h"
#include "platform/os/fatal.h"
#include "platform/shell/page_api.h"

namespace vq::manifest {
namespace {

std::optional<std::string> copy(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

vq::shell::AppConfig make_config(const ConfigData& data) {
  vq::shell::AppConfig config;
  config.product_name = copy(data.product_name);
  config.version = copy(data.version);
  config.identifier = std::string(data.identifier);
  config.publisher = copy(data.publisher);
  config.frontend_dist = std::string(data.frontend_dist);
  config.dev_url = copy(data.dev_url);
  for (std::string_view icon : data.bundle_icons) config.bundle_icons.emplace_back(icon);
  config.csp = copy(data.csp);
  config.with_global_page_api = data.with_global_page_api;
  for (const auto& [name, settings] : data.plugins) {
    config.plugins.emplace(std::string(name), std::string(settings));
  }
  return config;
}

}  // namespace

vq::shell::AssetTable make_asset_table() {
  vq::shell::AssetTable table;
  for (const EmbeddedFile& file : embedded_front_end_files()) {
    table.files.emplace(std::string(file.key), file.compressed);
  }
  return table;
}

vq::shell::AppContext build_app_context(vq::shell::AssetTable assets) {
  const ConfigData& data = kBuiltInConfig;
  vq::shell::AppContext context;
  context.config = make_config(data);
  context.assets = std::move(assets);

  // The generator already refused a configuration whose version does not parse, so this can
  // only fail if the generated data and this code disagree.
  auto version = parse_semver(context.config.version.value_or(""));
  if (!version) vq::os::fatal("built-in version does not parse: " + version.error());
  context.package_info.name = context.config.product_name.value_or("");
  context.package_info.version = std::move(*version);

  context.permissions = build_permissions();

  context.default_window_icon = DEFAULT_WINDOW_ICON;
  context.package_info.authors = std::string(data.authors);
  context.package_info.description = std::string(data.description);
  context.package_info.crate_name = std::string(data.crate_name);
  return context;
}

}  // namespace vq::manifest
