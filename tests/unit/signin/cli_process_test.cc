// The command-line modes run as real processes: their lines, streams and exit codes. The
// program's credential store is the Secret Service, so this runs inside run_with_keyring.sh;
// cases that need a stored record are skipped when no keyring could be started.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "shared-signin/src/net/lock.h"
#include "shared-signin/src/net/record.h"
#include "shared-signin/src/net/vault.h"
#include "tests/unit/http/tls_server.h"
#include "tests/unit/signin/process.h"
#include "tests/unit/signin/test_support.h"
#include "tests/unit/vault/keyring_env.h"
#include "tests/unit/vault/silent_service.h"

namespace vq::signin {
namespace {

const std::string kRecord =
    R"({"v":1,"user_id":"cli-user","refresh_token":"cli-refresh-token-0001","updated_at":7})";

class CliModes : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::getenv("VQ_CLI_PROGRAM") ? std::getenv("VQ_CLI_PROGRAM") : "";
    ASSERT_FALSE(program_.empty()) << "VQ_CLI_PROGRAM must name the program under test";
  }

  std::filesystem::path dir() const { return scratch_.path() / "signin"; }

  test::ProcessResult run(std::vector<std::string> args, test::ProcessOptions options = {}) {
    options.env["VARQO_SIGNIN_DIR"] = dir().string();
    options.env["VQ_TEST_API_BASE"] = server_.base();
    options.env["no_proxy"] = "*";
    if (args.empty() || args[0].empty()) args.insert(args.begin(), program_);
    return test::run_process(program_, args, options);
  }

  // The test process shares the child's keyring session, so it can arrange and inspect it.
  void store_record() {
    ASSERT_TRUE(vault_write(vault::default_backend(), vault_target(), kRecord).has_value());
  }
  std::optional<std::string> stored() {
    auto entry = open_vault_entry(vault_target());
    auto text = vault_read(vault::default_backend(), *entry);
    if (!text) return std::nullopt;
    return *text;
  }
  void clear_record() {
    ASSERT_TRUE(vault_delete(vault::default_backend(), vault_target()).has_value());
  }

  std::string program_;
  test::ScratchDir scratch_;
  test::TlsServer server_;
};

TEST_F(CliModes, StateWithoutARecordSaysSignedOut) {
  // Without a keyring the vault cannot be read: that reads as signed out too.
  if (test::keyring_unavailable_reason().empty()) clear_record();
  auto r = run({"", "--varqo-signin-state"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliModes, StateWithARecordSaysSignedInEvenWithSharedSigninOff) {
  VQ_SKIP_WITHOUT_KEYRING();
  store_record();
  test::ProcessOptions off;
  off.env["VARQO_SHARED_SIGNIN"] = "0";
  auto r = run({"", "--varqo-signin-state"}, off);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed in\n");
  EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
  clear_record();
}

TEST_F(CliModes, StateWithAnInvalidEntrySaysSignedOutAndKeepsIt) {
  VQ_SKIP_WITHOUT_KEYRING();
  ASSERT_TRUE(vault_write(vault::default_backend(), vault_target(), R"({"v":2})").has_value());
  auto r = run({"", "--varqo-signin-state"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out\n");
  EXPECT_EQ(stored(), std::optional<std::string>(R"({"v":2})"));
  clear_record();
}

TEST_F(CliModes, BothFlagsInEitherOrderRunOnlyTheStateMode) {
  VQ_SKIP_WITHOUT_KEYRING();
  store_record();
  for (auto args : {std::vector<std::string>{"", "--varqo-signout", "--varqo-signin-state"},
                    std::vector<std::string>{"", "--varqo-signin-state", "--varqo-signout"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed in\n");
  }
  EXPECT_EQ(stored(), std::optional<std::string>(kRecord));
  EXPECT_TRUE(server_.requests().empty());
  clear_record();
}

TEST_F(CliModes, SignOutWithARecordRemovesItAndLogsOut) {
  VQ_SKIP_WITHOUT_KEYRING();
  store_record();
  server_.reply("/api/auth/logout", 200, "{}");
  auto r = run({"", "--varqo-signout"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stored(), std::optional<std::string>());
  EXPECT_GT(read_signed_out_at(dir()), 0);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"everywhere":true,"refreshToken":"cli-refresh-token-0001"})");
  // The token reaches neither stream nor any file in the sign-in folder.
  EXPECT_EQ(r.out.find("cli-refresh"), std::string::npos);
  for (const auto& f : std::filesystem::directory_iterator(dir()))
    EXPECT_EQ(test::read_file(f.path()).find("cli-refresh"), std::string::npos);
}

TEST_F(CliModes, SignOutWithNoRecordAndSharedSigninOff) {
  VQ_SKIP_WITHOUT_KEYRING();
  clear_record();
  test::ProcessOptions off;
  off.env["VARQO_SHARED_SIGNIN"] = "0";
  auto r = run({"", "--varqo-signout"}, off);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CliModes, ProgramPathEqualToTheFlagRunsTheSignOut) {
  VQ_SKIP_WITHOUT_KEYRING();
  clear_record();
  auto r = run({"--varqo-signout"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
}

TEST_F(CliModes, SignOutWhileAnotherProcessHoldsTheLockIsBusy) {
  // This test process is the other holder; the lock comes before the vault, so no keyring is
  // needed.
  auto lock = acquire_device_lock(dir(), std::chrono::milliseconds(0));
  ASSERT_TRUE(lock.has_value());
  auto r = run({"", "--varqo-signout"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CliModes, SignOutWithAnUnusableVaultFailsWithNoVault) {
  test::ProcessOptions no_bus;
  no_bus.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/vq-no-bus";
  no_bus.env["DISPLAY"] = std::nullopt;
  auto r = run({"", "--varqo-signout"}, no_bus);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_FALSE(std::filesystem::exists(dir() / "signed-out-at"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
}

TEST_F(CliModes, MissingStandardOutputKeepsTheExitCode) {
  test::ProcessOptions closed;
  closed.close_stdout = true;
  auto r = run({"", "--varqo-signin-state"}, closed);
  EXPECT_EQ(r.exit_code, 0);
}

// Run on its own by CTest, in a bus session where a Secret Service owns its name but never
// answers: both modes end with the vault's failure instead of waiting on it, and the sign-out
// leaves no lock behind.
class SilentVault : public CliModes {};

TEST_F(SilentVault, BothModesEndAsTheVaultFailing) {
  if (std::getenv("VQ_SILENT_SECRET_SERVICE") == nullptr)
    GTEST_SKIP() << "needs VQ_SILENT_SECRET_SERVICE";
  test::SilentSecretService silent;
  ASSERT_EQ(silent.why_not(), "");
  test::ProcessOptions bounded;
  // Far below D-Bus's own wait of 25 s for each call, well above the vault's limit.
  bounded.kill_after = std::chrono::seconds(15);

  auto state = run({"", "--varqo-signin-state"}, bounded);
  EXPECT_FALSE(state.killed) << "the state mode waited on the vault";
  EXPECT_EQ(state.exit_code, 0);
  EXPECT_EQ(state.out, "shared sign-in: signed out\n");

  auto signout = run({"", "--varqo-signout"}, bounded);
  EXPECT_FALSE(signout.killed) << "the sign-out waited on the vault";
  EXPECT_EQ(signout.exit_code, 2);
  EXPECT_EQ(signout.err, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace vq::signin
