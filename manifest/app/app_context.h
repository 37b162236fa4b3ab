// The program's built-in application context: configuration, package information, embedded
// front-end files, default window icon, page API scripts and command permissions. Every value
// is fixed when the program is built; building the context reads nothing from the outside.
//
// The permissions come from manifest/permissions/, in a production and a test-platform variant.
// This library links neither: each executable links exactly one of vq_permissions_prod and
// vq_permissions_test.
#pragma once

#include <string_view>

#include "platform/shell/context.h"

namespace vq::manifest {

// 16 x 16, top-down RGBA: the first image of desktop-icons/icon.ico, converted at build time.
extern const vq::shell::Icon DEFAULT_WINDOW_ICON;

// One entry per front-end file, its bytes still compressed (static data of the executable).
vq::shell::AssetTable make_asset_table();

// Assembles the context and takes ownership of `assets`. Cannot fail with the built-in values;
// should the built-in version text ever not parse, the process ends with a message.
vq::shell::AppContext build_app_context(vq::shell::AssetTable assets);

// The path under the app scheme of the one front-end page.
constexpr std::string_view stub_index_page_path() { return "/index.html"; }

}  // namespace vq::manifest
