/*
 * Runs a table of raw names through the installer name cleaner and compares either the cleaned
 * name or the error text, put in angle brackets so that both outcomes fit one string column.
 */
#include "src/downloads/installer_name.h"

#include <gtest/gtest.h>

#include <string>

using vq::downloads::sanitize_installer_name;

namespace {

std::string sanitized(std::string_view name) {
  auto r = sanitize_installer_name(name);
  return r ? *r : "<" + r.error() + ">";
}

TEST(InstallerName, TheNameRule) {
  // The first error is expected where no usable name is left or the name is too long, the second
  // where text remains but does not end in an accepted kind.
  const std::string bad = "<bad installer name>", kind = "<unsupported installer kind>";
  const std::string n124(124, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Downloads\\Setup File (2).EXE", "SetupFile2.EXE"},
      {"../../tool.msi", "tool.msi"},
      {"a/b\\c/Tool-1.0_x64.AppImage", "Tool-1.0_x64.AppImage"},
      {"..setup.deb..", "setup.deb"},
      {"ابزار.exe", kind},  // "exe" once the letters and the leading dot are gone
      {"اب.ز.ار.exe", kind},
      {"archive.tar.gz", kind},
      {"setup.exe.txt", kind},
      {"setup.EXE ", "setup.EXE"},
      {"", bad},
      {"folder/", bad},
      {"dir\\", bad},
      {"...", bad},
      {"()", bad},
      {n124 + ".exe", n124 + ".exe"},         // 128 bytes
      {"a" + n124 + ".exe", bad},             // 129
      {"(" + n124 + ".exe)", n124 + ".exe"},  // counted after the dropping
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitized(in), want) << "name: " << in;
}

}  // namespace
