// The five sign-in commands through the program's real dispatcher on the in-memory engine: the
// gates in front of the jobs, the switch-off answers, and what forget-here does around its job.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "headless_app.h"
#include "shared-signin/src/net/record.h"
#include "src/main/panel.h"
#include "src/signin/switch.h"
#include "tests/unit/http/tls_server.h"
#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

using shell::Json;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using vq::testing::HeadlessApp;
using vq::testing::kPanelPage;

// Calls the sign-in commands by name through a headless app, with a local TLS server as the API,
// an in-memory vault and a scratch sign-in directory. For mint and share the gates come in the
// order arguments, calling page, switch, and the job runs last. The tests tell how far a call got
// by what it leaves behind: requests at the server, the sign-in directory, the vault entry, the
// window's ops and SIGNIN_GENERATION.
const std::string kRecord =
    R"({"v":1,"user_id":"user-7","refresh_token":"stored-refresh-token-01","updated_at":5})";

class SigninCommands : public test::MemoryVaultTest {
 protected:
  void SetUp() override {
    test::MemoryVaultTest::SetUp();
    // The commands take the API address from these managed settings, so they must be in place
    // before the first call.
    h_.app().manage(settings(server_.base()));
    setenv("VARQO_SIGNIN_DIR", dir().c_str(), 1);
    // A value inherited from the environment of the test run could otherwise turn the commands
    // off.
    unsetenv("VARQO_SHARED_SIGNIN");
    server_.reply("/api/auth/logout", 200, "{}");
  }

  // Not created by the fixture, so a test can take its absence as proof that no job ran.
  std::filesystem::path dir() const { return scratch_.path() / "signin"; }
  void switch_off() { setenv("VARQO_SHARED_SIGNIN", "0", 1); }

  // A call with the standard error stream captured until its answer came.
  std::pair<shell::Result<Json>, std::string> logged_call(const shell::WindowHandle& w,
                                                          const std::string& name,
                                                          Json args = Json::object()) {
    // googletest allows one stderr capture at a time, so a test must not have its own capture open
    // around this call.
    CaptureStderr();
    auto r = h_.call(w, name, std::move(args));
    return {r, GetCapturedStderr()};
  }

  // Members are destroyed in reverse order: the app goes before the server and the directory it
  // uses, and the environment guard goes last.
  test::EnvGuard env_{{"VARQO_SIGNIN_DIR", "VARQO_SHARED_SIGNIN"}};
  test::ScratchDir scratch_;
  test::TlsServer server_;
  HeadlessApp h_;
};

TEST_F(SigninCommands, ArgumentErrorComesBeforeTheOwnPageCheck) {
  // A page the shell admits (the makers' second host) that is not the program's own.
  auto foreign = h_.open("main", "https://xelva.localhost/app");
  for (const auto& [name, key] :
       {std::pair("varqo_signin_mint", "access"), std::pair("varqo_signin_share", "ticket")}) {
    // The argument is missing, null or of the wrong type. Each time the error must name the key,
    // which the page gate's bare "no" does not.
    for (const Json& args : {Json::object(), Json{{key, nullptr}}, Json{{key, 5}}}) {
      auto r = h_.call(foreign, name, args);
      ASSERT_FALSE(r.has_value()) << name;
      EXPECT_NE(r.error(), "no") << name;
      EXPECT_NE(r.error().find(key), std::string::npos) << r.error();
    }
  }
}

TEST_F(SigninCommands, OnlyTheOwnPageGetsPastTheGate) {
  store_text(kRecord);
  auto foreign = h_.open("main", "https://shop.localhost/app/shop-store");
  // Each window fails a different half of the gate: foreign has the label "main" but shows another
  // host, while further shows the panel page under another label.
  auto further = h_.open("varqo-battle-1", kPanelPage);
  // varqo_signin_forget is left out because it does answer a further window; see
  // ForgetAnswersAnyAdmittedWindowAndLeavesItAlone.
  const std::pair<const char*, Json> calls[] = {
      {"varqo_signin_mint", {{"access", "page-access-token"}}},
      {"varqo_signin_share", {{"ticket", "ticket-0123456789ab"}}},
      {"varqo_signin_state", Json::object()},
      {"varqo_signin_forget_here", Json::object()},
  };
  // The switch-off round has to come second, since switch_off() stays in force for the rest of the
  // test. In that round "no" instead of false shows that the page is checked before the switch.
  for (bool off : {false, true}) {
    if (off) switch_off();
    for (const auto& w : {foreign, further}) {
      for (const auto& [name, args] : calls) {
        SCOPED_TRACE(std::string(name) + " from " + w.label() + (off ? ", switch off" : ""));
        auto [r, log] = logged_call(w, name, args);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "no");
        EXPECT_EQ(log, "");
      }
    }
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir()));  // no job ever ran
  // The label "main" belongs to the foreign page here, so forget-here must not have cleared its
  // cookies.
  EXPECT_EQ(h_.state("main").state.clears, 0);
  EXPECT_TRUE(memory_.get(test::kSharedTarget).has_value());
}

TEST_F(SigninCommands, SwitchOffAnswers) {
  store_text(kRecord);
  switch_off();
  // Any value other than 0 will do: it makes the reset to 0 at the end of the test visible.
  SIGNIN_GENERATION.store(7);
  auto main = h_.open("main", "https://localhost/app/other?page=2");
  EXPECT_EQ(h_.call(main, "varqo_signin_mint", {{"access", "a"}}), Json(false));
  EXPECT_EQ(h_.call(main, "varqo_signin_share", {{"ticket", "t"}}), Json(false));
  EXPECT_EQ(h_.call(main, "varqo_signin_state"), Json({{"signed_in", false}}));
  EXPECT_EQ(h_.call(main, "varqo_signin_forget"), Json(false));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(memory_.get(test::kSharedTarget).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir()));

  // Forget-here still signs this window out.
  auto [r, log] = logged_call(main, "varqo_signin_forget_here");
  EXPECT_EQ(r, Json(false));
  EXPECT_EQ(log, "[varqo-signin] forget: this app clears its cookies now\n");
  const auto& ops = h_.state("main").state.ops;
  EXPECT_EQ(ops, (std::vector<std::string>{"clear", "clear_done", "navigate"}));
  EXPECT_EQ(h_.state("main").state.url, app::panel_url());
  EXPECT_EQ(SIGNIN_GENERATION.load(), 0);  // no marker: 0 is what there is to account for
  EXPECT_TRUE(memory_.get(test::kSharedTarget).has_value());
}

TEST_F(SigninCommands, StateReadsTheVaultWithoutTheLock) {
  auto main = h_.open("main", kPanelPage);
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool unreadable;
    bool signed_in;
  };
  const Case cases[] = {
      {"valid record", kRecord, false, true},
      {"nothing stored", std::nullopt, false, false},
      {"not a record", R"({"v":2})", false, false},
      {"vault unreadable", kRecord, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_.clear();
    if (c.stored) store_text(*c.stored);
    memory_.fail_reads(c.unreadable);
    EXPECT_EQ(h_.call(main, "varqo_signin_state"), Json({{"signed_in", c.signed_in}}));
    // Reads must work again before the vault is inspected, and the next case must not inherit the
    // failure.
    memory_.fail_reads(false);
    // Asking for the state changes nothing: even the text that is not a valid record is still
    // stored afterwards.
    EXPECT_EQ(memory_.get(test::kSharedTarget).has_value(), c.stored.has_value());
  }
  // The lock file lives in this directory, so without the directory no lock can have been taken.
  EXPECT_FALSE(std::filesystem::exists(dir()));
}

TEST_F(SigninCommands, MintAndShareRunTheirJobsAndPassTheirAnswersOn) {
  auto main = h_.open("main", kPanelPage);
  server_.reply("/api/sso/ticket", 200, R"({"ticket":"ticket-0123456789ab"})");
  server_.reply("/api/sso/client-session", 200,
                R"({"user":{"id":"user-42"},"token":"t","refreshToken":"new-refresh-token-0042"})");
  auto [minted, log] = logged_call(main, "varqo_signin_mint", {{"access", "page-access-token"}});
  EXPECT_EQ(minted, Json(true));
  EXPECT_EQ(log, "[varqo-signin] mint: shared record written\n");
  EXPECT_EQ(server_.requests().at(0).header("Authorization"), "Bearer page-access-token");
  // State finds what mint has just written, as both use the same vault entry.
  EXPECT_EQ(h_.call(main, "varqo_signin_state"), Json({{"signed_in", true}}));

  // Replaces the earlier reply for this path, so share now meets a 403, which reaches the page as
  // "refused".
  server_.reply("/api/sso/client-session", 403, "");
  EXPECT_EQ(h_.call(main, "varqo_signin_share", {{"ticket", "ticket-0123456789ab"}}),
            shell::Result<Json>(std::unexpected(std::string("refused"))));
  // A blank string gets past the argument check, unlike a missing or non-string value, and is
  // turned down with an error of its own.
  EXPECT_EQ(h_.call(main, "varqo_signin_mint", {{"access", "   "}}),
            shell::Result<Json>(std::unexpected(std::string("bad-token"))));
}

TEST_F(SigninCommands, ForgetAnswersAnyAdmittedWindowAndLeavesItAlone) {
  store_text(kRecord);
  auto further = h_.open("varqo-battle-1", kPanelPage);
  SIGNIN_GENERATION.store(0);
  auto [r, log] = logged_call(further, "varqo_signin_forget");
  EXPECT_EQ(r, Json(true));
  EXPECT_EQ(log, "[varqo-signin] forget: record removed\n");
  EXPECT_FALSE(memory_.get(test::kSharedTarget).has_value());
  EXPECT_TRUE(std::filesystem::exists(dir() / "signed-out-at"));
  // Forget removes the shared record but neither clears nor navigates the window that called it.
  EXPECT_TRUE(h_.state("varqo-battle-1").state.ops.empty());
  // Left for the signed-out check to notice, as a sign-out made elsewhere would be.
  EXPECT_EQ(SIGNIN_GENERATION.load(), 0);
}

TEST_F(SigninCommands, ForgetHereSignsOutThenClearsThenNavigatesThenAnswers) {
  store_text(kRecord);
  auto main = h_.open("main", "https://localhost/app/shop-store/orders");
  auto [r, log] = logged_call(main, "varqo_signin_forget_here");
  EXPECT_EQ(r, Json(true));
  EXPECT_EQ(log,
            "[varqo-signin] forget: record removed\n"
            "[varqo-signin] forget: this app clears its cookies now\n");
  // The navigation waits until the clearing is reported done, and the answer comes after it
  // (the answer was there when call() returned, so was the new address).
  const auto& state = h_.state("main").state;
  EXPECT_EQ(state.ops, (std::vector<std::string>{"clear", "clear_done", "navigate"}));
  EXPECT_EQ(state.url, app::panel_url());
  EXPECT_EQ(server_.paths(), std::vector<std::string>{"/api/auth/logout"});
  EXPECT_FALSE(memory_.get(test::kSharedTarget).has_value());
  const std::int64_t marker = std::stoll(test::read_file(dir() / "signed-out-at"));
  EXPECT_GT(marker, 0);
  // The generation must equal the marker just written. If it stayed lower, the signed-out check
  // would take this window's own sign-out for one made elsewhere and clear the cookies again.
  EXPECT_EQ(SIGNIN_GENERATION.load(), marker);
}

TEST_F(SigninCommands, ForgetHereWhileTheLockIsHeldElsewhereKeepsThePage) {
  store_text(kRecord);
  std::filesystem::create_directories(dir());
  // A lock file that is already there is enough to make the job answer "busy".
  test::write_text(dir() / "device.lock", "4242\n");
  SIGNIN_GENERATION.store(11);
  auto main = h_.open("main", "https://localhost/app/shop-store/orders");
  auto [r, log] = logged_call(main, "varqo_signin_forget_here");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "busy");
  EXPECT_EQ(log, "[varqo-signin] forget: busy\n");
  // With the switch off the cookies are cleared although the record stays. Here "busy" ends the
  // command before the clearing, so the window, the record and the generation all remain as they
  // were.
  EXPECT_TRUE(h_.state("main").state.ops.empty());  // cookies and page kept
  EXPECT_EQ(h_.state("main").state.url, "https://localhost/app/shop-store/orders");
  EXPECT_EQ(SIGNIN_GENERATION.load(), 11);
  EXPECT_TRUE(memory_.get(test::kSharedTarget).has_value());
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace vq::signin
