// The real engine's extra CA: a file that is named must load, or the shell stops at start with
// a line naming the file and why; a build without one trusts the system store alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/shell/shell.h"
#include "platform/shell/webkitgtk/webkitgtk.h"

namespace vq::shell {
namespace {

void start_with_extra_ca(const std::string& file) {
  AppContext ctx;
  ctx.config.identifier = "io.varqo.desktop.shop-store.tls-test";
  ShellOptions options;
  options.extra_ca_file = file;
  App app(
      ctx, make_webkitgtk_backend(), [](Invocation&) { return false; }, options);
}

TEST(TlsTrust, AnExtraCaThatLoadsOrNoneAtAllStartsTheShell) {
  start_with_extra_ca(VQ_TEST_FIXTURES_DIR "/certs/ca.pem");
  start_with_extra_ca("");
}

TEST(TlsTrustDeathTest, AnExtraCaThatDoesNotLoadStopsTheShellNamingTheFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path dir = testing::TempDir();
  const std::string not_pem = (dir / "vq-not-a-certificate.pem").string();
  std::ofstream(not_pem) << "not a certificate\n";
  const std::string key_only = VQ_TEST_FIXTURES_DIR "/certs/server.key";
  for (const std::string& file : {std::string("/nonexistent/extra-ca.pem"), not_pem, key_only}) {
    SCOPED_TRACE(file);
    EXPECT_DEATH(start_with_extra_ca(file), "cannot load the extra CA file " + file + ": .+");
  }
  std::filesystem::remove(not_pem);
}

}  // namespace
}  // namespace vq::shell
