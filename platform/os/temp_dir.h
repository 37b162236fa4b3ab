// A folder of this user's own inside the shared temporary folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/os/fs.h"

namespace vq::os {

// temp_folder() joined with name, created (with any missing parents) with rights for this user
// only. The temporary folder is shared by every user of the machine, so a name that another user
// took first, or a symbolic link standing there, is refused rather than written into; a folder of
// our own that others may read is narrowed to this user.
std::expected<std::filesystem::path, FsError> private_temp_folder(std::string_view name);

}  // namespace vq::os
