// The platform family's installed desktop programs, as the Windows uninstall registry lists
// them, read through a fixed PowerShell script.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vq::tovrin {

using Json = nlohmann::json;

// The PowerShell text the listing runs (installed_programs.ps1, embedded at build time).
std::string_view installed_programs_script();

// Runs "powershell" with the listing script, waits for it and gives the entries it printed.
// Never fails: a PowerShell that cannot start, or output that is not the expected JSON, gives an
// empty array. Blocks; run it on the blocking pool.
Json list_installed_programs();

// The array that the script's standard output stands for: invalid UTF-8 read as U+FFFD, every
// leading byte-order mark dropped, white space trimmed; an object becomes an array of one, an
// array stays; anything else is an empty array. Each element goes through
// fill_install_location.
Json parse_installed_output(std::string_view out);

// Fills an empty or missing `location` of an entry from the folder of its `icon` program.
// Anything that is not such an entry comes back unchanged.
Json fill_install_location(Json entry);

// The parent folder of a Windows path, as a slice of it: "C:\a\b.exe" gives "C:\a", "app.exe"
// gives "", and a path with no parent (empty, a bare root such as "C:\" or a share) gives
// nothing. Both "\" and "/" separate, except after a "\\?\" prefix, where only "\" does.
std::optional<std::string_view> windows_parent(std::string_view path);

}  // namespace vq::tovrin
