// The shared sign-in in the real program, with the real Secret Service (a keyring in the test's
// own D-Bus session) and the fake platform standing in for the sign-in API: a page mints the
// shared record, the next start signs its main window in through the hand-off address, and a
// sign-out made by another process signs the running window out.
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/e2e/harness/e2e.h"
#include "tests/support/read_file.h"
#include "tests/unit/signin/process.h"

namespace vq::e2e {

using vq::test::read_file;
namespace {

constexpr char kSessionCookie[] = "vqsession=signed-in";
constexpr char kElsewhereLine[] = "signed out elsewhere: clearing this app's cookies";
// Far beyond the watcher's 1.5 s between looks: only a window that never reacts runs it out.
constexpr std::chrono::seconds kReactionDeadline{30};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

void json_reply(httplib::Response& res, const Json& body) {
  res.set_content(body.dump(), "application/json");
}

class SharedSignin : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (IsSkipped()) return;
    if (std::getenv("VQ_KEYRING_READY") == nullptr)
      GTEST_SKIP() << "no Secret Service for the test: "
                   << (std::getenv("VQ_KEYRING_UNAVAILABLE") ? std::getenv("VQ_KEYRING_UNAVAILABLE")
                                                             : "not run by run_with_keyring.sh");
    // The sign-in API of the fake platform.
    platform().route("/api/sso/ticket", [](const httplib::Request& req, httplib::Response& res) {
      const std::string auth = req.get_header_value("Authorization");
      if (auth == "Bearer page-access-token")
        return json_reply(res, {{"ticket", "mint-ticket-0123456789"}});
      if (auth == "Bearer renewed-access")
        return json_reply(res, {{"ticket", "start-ticket-0123456789"}});
      res.status = 401;
    });
    platform().route("/api/sso/client-session",
                     [](const httplib::Request&, httplib::Response& res) {
                       json_reply(res, {{"user", {{"id", "user-e2e"}}},
                                        {"token", "client-access"},
                                        {"refreshToken", "refresh-from-mint-0001"}});
                     });
    platform().route("/api/auth/refresh", [](const httplib::Request&, httplib::Response& res) {
      json_reply(res, {{"token", "renewed-access"}, {"refreshToken", "refresh-renewed-0002"}});
    });
    platform().route("/api/auth/logout", [](const httplib::Request&, httplib::Response& res) {
      json_reply(res, Json::object());
    });
    // The hand-off address signs the web view in and leads it on to `next`.
    platform().route("/api/sso/session", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_param_value("ticket") != "start-ticket-0123456789") {
        res.status = 403;
        return;
      }
      res.set_header("Set-Cookie", std::string(kSessionCookie) + "; Path=/; Secure");
      res.set_redirect(req.get_param_value("next"), 302);
    });
  }

  std::map<std::string, std::optional<std::string>> signin_env() {
    return {{"VQ_TEST_API_BASE", platform().origin()},
            {"VARQO_SIGNIN_DIR", (sandbox().root() / "signin").string()}};
  }

  // The command-line sign-out, as another program on the machine would do it.
  test::ProcessResult sign_out_elsewhere() {
    test::ProcessOptions options;
    for (const auto& [k, v] : signin_env()) options.env[k] = v;
    return test::run_process(VQ_E2E_PROGRAM, {VQ_E2E_PROGRAM, "--varqo-signout"}, options);
  }

  // Waits until the program's log tells of n sign-outs elsewhere.
  bool wait_for_log_count(Program& program, std::size_t n) {
    const auto end = Clock::now() + kReactionDeadline;
    while (count(read_file(program.log_file()), kElsewhereLine) < n) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return true;
  }

  // Requests for the panel page seen after the first `after` requests.
  std::vector<SeenRequest> panel_requests(std::size_t after = 0) {
    std::vector<SeenRequest> out;
    auto all = platform().requests();
    for (std::size_t i = after; i < all.size(); ++i)
      if (all[i].path == "/app/shop-store") out.push_back(all[i]);
    return out;
  }
};

TEST_F(SharedSignin, MintThenHandOffThenSignOutElsewhere) {
  const std::string start = platform().panel_address();

  // 1. No record yet: the window opens the start address, and the page mints the record.
  {
    Program& first = start_program({start}, signin_env());
    Agent page = page_at(start);
    ASSERT_FALSE(page.id.empty());
    EXPECT_TRUE(Answered(invoke(page, "varqo_signin_state"), {{"signed_in", false}}));
    EXPECT_TRUE(
        Answered(invoke(page, "varqo_signin_mint", {{"access", "page-access-token"}}), true));
    EXPECT_TRUE(Answered(invoke(page, "varqo_signin_state"), {{"signed_in", true}}));
    first.stop();
    const std::string log = read_file(first.log_file());
    EXPECT_EQ(count(log, "[varqo-signin] start: own sign-in (no-record)\n"), 1u) << log;
    EXPECT_EQ(count(log, "[varqo-signin] mint: shared record written\n"), 1u) << log;
  }

  // 2. The next start renews the record and signs the window in through the hand-off address.
  const std::size_t before_second = platform().requests().size();
  Program& second = start_program({start}, signin_env());
  const std::uint64_t after_first = hub().last_serial();
  Agent page = page_at(start, after_first);
  ASSERT_FALSE(page.id.empty());
  {
    auto seen = platform().requests();
    std::vector<std::string> targets;
    for (std::size_t i = before_second; i < seen.size(); ++i)
      if (!seen[i].path.starts_with("/api/auth/") && seen[i].path != "/api/sso/ticket")
        targets.push_back(seen[i].target);
    ASSERT_FALSE(targets.empty());
    // The window's first request is the hand-off address, with next = the start's path.
    EXPECT_EQ(targets[0],
              "/api/sso/session?ticket=start-ticket-0123456789&next=%2Fapp%2Fshop-store%3F"
              "standalone%3D1%26sv%3D1.0.0.12");
    auto panel = panel_requests(before_second);
    ASSERT_FALSE(panel.empty());
    EXPECT_EQ(panel.back().cookie, kSessionCookie);
  }
  EXPECT_TRUE(Answered(hub().eval(page.id, "return window.__VQ_PANEL_URL;"), start));
  EXPECT_NE(read_file(second.log_file()).find("start: shared session \u2192 ticket hand-off"),
            std::string::npos);

  // 3. Another process signs out: the window drops its cookie and returns to the start address.
  const std::size_t before_signout = platform().requests().size();
  const std::uint64_t before_signout_serial = hub().last_serial();
  test::ProcessResult out = sign_out_elsewhere();
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const auto signed_out_at = Clock::now();
  // The watcher looks every 1.5 s; the deadline is for a busy machine.
  ASSERT_TRUE(platform().wait_request(
      [&](const SeenRequest& r) { return r.path == "/app/shop-store" && r.at > signed_out_at; },
      kReactionDeadline));
  const auto reacted_after = std::chrono::duration_cast<milliseconds>(
      panel_requests(before_signout).front().at - signed_out_at);
  std::cerr << "main window reloaded " << reacted_after.count() << " ms after the sign-out\n";
  EXPECT_EQ(panel_requests(before_signout).front().cookie, "");
  Agent after = page_at(start, before_signout_serial);
  ASSERT_FALSE(after.id.empty());
  EXPECT_TRUE(Answered(hub().eval(after.id, "return document.cookie;"), ""));
  EXPECT_TRUE(wait_for_log_count(second, 1));
  // Later checks (two within the next 3.2 s) leave the window alone until the next sign-out.
  std::this_thread::sleep_for(milliseconds(3200));
  EXPECT_EQ(count(read_file(second.log_file()), kElsewhereLine), 1u);
  EXPECT_EQ(panel_requests(before_signout).size(), 1u);

  // 4. A focus gain checks at once: another window takes the focus, a sign-out happens, and the
  // main window is brought back to the front.
  EXPECT_TRUE(Answered(
      invoke(after, "varqo_open_window", {{"url", start}, {"label", "varqo-battle-1"}}), nullptr));
  Agent further = page_at(start, hub().last_serial());
  ASSERT_FALSE(further.id.empty());
  EXPECT_EQ(poll_until(after, "shell:window|is_focused", false), Json(false));
  const std::size_t before_focus = platform().requests().size();
  out = sign_out_elsewhere();
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const auto focus_at = Clock::now();
  EXPECT_TRUE(Answered(invoke(after, "varqo_window_ctl", {{"op", "front"}}), nullptr));
  ASSERT_TRUE(platform().wait_request(
      [&](const SeenRequest& r) { return r.path == "/app/shop-store" && r.at > focus_at; },
      kReactionDeadline));
  const auto focus_reacted =
      std::chrono::duration_cast<milliseconds>(panel_requests(before_focus).back().at - focus_at);
  std::cerr << "main window reloaded " << focus_reacted.count() << " ms after the focus request\n";
  EXPECT_TRUE(wait_for_log_count(second, 2));
  // The watcher's next looks find nothing new.
  std::this_thread::sleep_for(milliseconds(2000));
  EXPECT_EQ(count(read_file(second.log_file()), kElsewhereLine), 2u);
}

}  // namespace
}  // namespace vq::e2e
