// The operating-system identity outside the program: the Windows resource script and manifest,
// and the Linux desktop entry. They are written by hand, so check they say what the built-in
// configuration says.
#include <gtest/gtest.h>

#include <string>

#include "manifest/app/config_data.h"
#include "test_files.h"

namespace {

const vq::manifest::ConfigData& config() { return vq::manifest::kBuiltInConfig; }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(WindowsResources, VersionBlockFollowsTheConfiguration) {
  const std::string rc = vq::test::read_source("manifest/windows/varqo_shop_store.rc");
  const std::string product(config().product_name.value());
  const std::string version(config().version.value());
  // Pinned because the two numeric lines below are literals that do not follow the configuration.
  // A new version fails here first, and those literals then have to change with it.
  EXPECT_EQ(version, "1.0.0");
  // The line end in the searched text makes sure nothing follows the value, so 1,0,0,01 would not
  // pass.
  EXPECT_TRUE(contains(rc, "FILEVERSION 1,0,0,0\n"));
  EXPECT_TRUE(contains(rc, "PRODUCTVERSION 1,0,0,0\n"));
  EXPECT_TRUE(contains(rc, "VALUE \"FileVersion\", \"" + version + "\"\n"));
  EXPECT_TRUE(contains(rc, "VALUE \"ProductVersion\", \"" + version + "\"\n"));
  EXPECT_TRUE(contains(rc, "VALUE \"ProductName\", \"" + product + "\"\n"));
  EXPECT_TRUE(contains(rc, "VALUE \"FileDescription\", \"" + product + "\"\n"));
  // The block name is the Translation pair written as one hex string: language 0000, then code
  // page 04b0, which is 1200, Unicode. The two must agree for Windows to find the strings.
  EXPECT_TRUE(contains(rc, "BLOCK \"000004b0\""));
  EXPECT_TRUE(contains(rc, "VALUE \"Translation\", 0x0000, 0x04B0\n"));
  // The path is relative to manifest/windows, so two steps up lead to the source root.
  EXPECT_TRUE(contains(rc, "32512 ICON \"../../desktop-icons/icon.ico\"\n"));
}

TEST(WindowsResources, ManifestAsksForCommonControlsSixOnly) {
  const std::string manifest =
      vq::test::read_source("manifest/windows/varqo_shop_store.exe.manifest");
  EXPECT_TRUE(contains(manifest, "manifestVersion=\"1.0\""));
  EXPECT_EQ(count(manifest, "<dependency>"), 1u);
  // A single identity in the whole file means that the manifest names the library it depends on
  // and gives no identity of its own.
  EXPECT_EQ(count(manifest, "<assemblyIdentity"), 1u);
  EXPECT_TRUE(contains(manifest, "name=\"Microsoft.Windows.Common-Controls\""));
  EXPECT_TRUE(contains(manifest, "version=\"6.0.0.0\""));
  EXPECT_TRUE(contains(manifest, "publicKeyToken=\"6595b64144ccf1df\""));
  // Bare words are searched for, so an element, an attribute or even a comment containing one
  // fails the test.
  for (const char* absent : {"trustInfo", "requestedExecutionLevel", "dpiAware", "dpiAwareness",
                             "compatibility", "supportedOS"}) {
    EXPECT_FALSE(contains(manifest, absent)) << absent;
  }
}

TEST(LinuxDesktopEntry, IsNamedAfterTheIdentifierAndMatchesTheWindows) {
  const std::string id(config().identifier);
  // The file name is built from the identifier, so changing the identifier means renaming the file
  // as well.
  const std::string entry = vq::test::read_source("manifest/linux/" + id + ".desktop");
  ASSERT_FALSE(entry.empty());
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
  // The leading line break ties the key to the start of a line; without it "Name=" below would
  // also match inside "GenericName=".
  EXPECT_TRUE(contains(entry, "\nIcon=" + id + "\n"));
  EXPECT_TRUE(contains(entry, "\nStartupWMClass=" + id + "\n"));
  EXPECT_TRUE(contains(entry, "\nExec=" + std::string(config().crate_name) + " %u\n"));
  EXPECT_TRUE(contains(entry, "\nName=Korvane\n"));
  EXPECT_TRUE(contains(entry, "\nName[fa]=\u06a9\u0648\u0631\u0648\u0627\u0646\u0647\n"));
}

}  // namespace
