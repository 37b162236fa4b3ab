#include "src/downloads/installer_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/unit/downloads/sandbox.h"

namespace vq::downloads {
namespace {

namespace fs = std::filesystem;

// The kinds that carry a signature this program can check, by name, whatever the bytes are;
// the rest of the check is the signature verifier's (tested with it).
TEST(InstallerCheck, OnlyExecutablesAndPackagesCanPass) {
  const vq::test::TempDir dir("vq-check");
  const std::string signed_exe =
      testing::read_file(fs::path(VQ_TEST_INSTALLERS_DIR) / "publisher.exe");
  const std::string no_kind =
      "installer signature not accepted: this kind of file carries no code signature that can be "
      "checked";
  const std::pair<const char*, std::string> cases[] = {
      {"setup.exe", "ok"},        {"SETUP.EXE", "ok"},   {"setup.Msi", "the verifier's"},
      {"tool.AppImage", no_kind}, {"tool.deb", no_kind}, {"setup.exe.txt", no_kind},
  };
  for (const auto& [name, want] : cases) {
    std::ofstream(dir / name, std::ios::binary) << signed_exe;
    auto r = check_installer(dir / name);
    const std::string got = r ? "ok" : r.error();
    if (want == "the verifier's")  // an executable's bytes are no package
      EXPECT_NE(got, no_kind) << name;
    else
      EXPECT_EQ(got, want) << name;
  }
}

}  // namespace
}  // namespace vq::downloads
