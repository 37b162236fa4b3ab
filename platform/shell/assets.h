// Serving the program's embedded front-end files (the app scheme's pages).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/context.h"

namespace vq::shell {

struct ServedAsset {
  std::string bytes;  // decompressed
  std::string mime;   // by the file's extension
};

// `request_path` is the path of the request, e.g. "/index.html"; a path without its leading "/"
// names the same file, and "" or "/" the folder's index.html. Gives nothing for a path that is
// not in the table or whose stored bytes do not decompress.
std::optional<ServedAsset> lookup_asset(const AssetTable& assets, std::string_view request_path);

// The content type for a file name, by its extension (case-insensitive);
// "application/octet-stream" when the extension is unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace vq::shell
