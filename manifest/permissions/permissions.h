// The program's built-in command permissions: its own permission manifest, the manifests of the
// web-view shell's command groups and the resolved allow table. The data comes from the files of
// this folder, resolved when the program is built; the production and the test-platform builds
// link different libraries, which differ only in the hosts of the remote page patterns.
#pragma once

#include <span>
#include <string_view>

#include "platform/shell/acl.h"

namespace vq::manifest {

// Recreates the manifests and the allow table, compiling every label and URL pattern. Cannot
// fail with the built-in data; a pattern that does not compile ends the process.
vq::shell::Permissions build_permissions();

// Name of the program's own manifest in Permissions::manifests.
std::string_view own_manifest_name();

// The program's own command names, sorted; each is also its key in the allow table.
std::span<const std::string_view> own_command_names();

// Keys ("shell:<group>|<command>") of the web-view shell's granted commands, sorted.
std::span<const std::string_view> platform_command_keys();

}  // namespace vq::manifest
