// The start decision against a local HTTPS fake of the sign-in API, the in-memory credential
// store and a real sign-in directory: every outcome with its address, log line, what the vault
// holds afterwards, the lock and SIGNIN_GENERATION.

#include "src/signin/start_decision.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <string>
#include <vector>

#include "shared-signin/src/net/record.h"
#include "src/signin/switch.h"
#include "tests/unit/http/tls_server.h"
#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Runs the start decision against a fake API and checks everything it leaves behind. With a usable
// record, the decision sends the stored refresh token to /api/auth/refresh, stores the renewed
// one, and uses the new access token to get a ticket from /api/sso/ticket. It then returns a
// hand-off address that carries the ticket and the original destination. When a step fails it
// returns the start address unchanged and logs the reason. decide_start_address_ahead gives the
// same result through a future.
constexpr char kStart[] = "https://localhost/app/shop-store?standalone=1&sv=1.0.0.12";
// The path and query of kStart, percent-encoded, without scheme and host. An unescaped & would end
// the next parameter before sv, and sv would become a parameter of the hand-off address itself.
constexpr char kNextOfStart[] = "%2Fapp%2Fshop-store%3Fstandalone%3D1%26sv%3D1.0.0.12";
const std::string kRecord =
    R"({"v":1,"user_id":"user-7","refresh_token":"stored-refresh-token-01","updated_at":5})";
// The token has nine characters, too few for the record to count, so the decision ends as
// "no-record" without any request.
const std::string kShortRecord =
    R"({"v":1,"user_id":"user-7","refresh_token":"too-short","updated_at":5})";
const std::string kRefreshed = R"({"token":"access-1","refreshToken":"renewed-refresh-token-02"})";
const std::string kTicket = R"({"ticket":"ticket-0123456789ab"})";

TEST(SharedSigninSwitch, OnlyATrimmedZeroTurnsItOff) {
  test::EnvGuard env({"VARQO_SHARED_SIGNIN"});
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  const Case cases[] = {
      {"0", false},
      {" 0 ", false},
      {"0\n", false},
      {"\t0\r\n", false},
      {"\u30000", false},  // ideographic space
      {"false", true},
      {"00", true},
      {"", true},
      {std::nullopt, true},
      {"0x", true},
      {"1", true},
      {"\xff"
       "0",
       true},  // not Unicode text
  };
  for (const auto& c : cases) {
    // An empty value and a missing variable are different states of the environment, so they are
    // set up differently.
    if (c.value) {
      setenv("VARQO_SHARED_SIGNIN", c.value->c_str(), 1);
    } else {
      unsetenv("VARQO_SHARED_SIGNIN");
    }
    EXPECT_EQ(shared_signin_enabled(), c.on) << (c.value ? *c.value : "<unset>");
  }
}

class StartDecision : public test::MemoryVaultTest {
 protected:
  test::EnvGuard env_{{"VARQO_SIGNIN_DIR", "VARQO_SHARED_SIGNIN"}};
  test::ScratchDir scratch_;
};

TEST_F(StartDecision, EveryOutcome) {
  // The vault after the decision: kUnchanged means the same text as before, or still nothing, and
  // kRenewed means the same user with the new refresh token and a later time.
  enum class Vault { kUnchanged, kDeleted, kRenewed };
  struct Exchange {
    int status = 200;
    std::string body;
    // When set, status and body are ignored and the request runs into the client's time-out.
    bool never_answers = false;
  };
  const std::string refresh_path = "/api/auth/refresh";
  const std::string ticket_path = "/api/sso/ticket";
  const std::vector<std::string> both = {refresh_path, ticket_path};
  const std::vector<std::string> refresh_only = {refresh_path};
  // The inputs default to a run in which everything works, the expectations to a fallback with no
  // request and no vault change. A row names only what differs, in the order of declaration, as
  // C++20 designated initialisers require.
  struct Case {
    const char* name;
    std::optional<std::string> stored = kRecord;  // what the vault holds before
    Exchange refresh = {200, kRefreshed};
    Exchange ticket = {200, kTicket};
    bool lock_held_elsewhere = false;
    bool off = false;
    bool vault_unreadable = false;
    // Expected:
    std::string log;  // after "[varqo-signin] start: "
    bool hand_off = false;
    Vault vault = Vault::kUnchanged;
    std::vector<std::string> paths = {};  // requests that reached the API
  };
  // A 401 or 403 means the session was refused, and the record is deleted. A 500, an incomplete
  // reply or a time-out counts as offline and keeps it. The renewed token is stored before the
  // ticket is requested: the ticket time-out therefore leaves the renewed record, and a new token
  // that cannot be stored ends the decision after the refresh alone.
  const Case cases[] = {
      {.name = "hand-off",
       .log = "shared session \u2192 ticket hand-off",
       .hand_off = true,
       .vault = Vault::kRenewed,
       .paths = both},
      {.name = "no record", .stored = std::nullopt, .log = "own sign-in (no-record)"},
      {.name = "short refresh token", .stored = kShortRecord, .log = "own sign-in (no-record)"},
      {.name = "vault unreadable", .vault_unreadable = true, .log = "own sign-in (no-vault)"},
      {.name = "refresh 403",
       .refresh = {403, ""},
       .log = "own sign-in (refused)",
       .vault = Vault::kDeleted,
       .paths = refresh_only},
      {.name = "refresh 500",
       .refresh = {500, ""},
       .log = "own sign-in (offline)",
       .paths = refresh_only},
      {.name = "reply without refreshToken",
       .refresh = {200, R"({"token":"access-1"})"},
       .log = "own sign-in (offline)",
       .paths = refresh_only},
      {.name = "new token outside the alphabet",
       .refresh = {200, R"({"token":"access-1","refreshToken":"renewed refresh token 02"})"},
       .log = "own sign-in (no-vault)",
       .paths = refresh_only},
      {.name = "ticket 401",
       .ticket = {401, ""},
       .log = "own sign-in (refused)",
       .vault = Vault::kDeleted,
       .paths = both},
      {.name = "ticket time-out",
       .ticket = {200, "", true},
       .log = "own sign-in (offline)",
       .vault = Vault::kRenewed,
       .paths = both},
      {.name = "lock held elsewhere", .lock_held_elsewhere = true, .log = "own sign-in (busy)"},
      {.name = "switch off", .off = true, .log = "off"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that paths() and requests() hold this case's traffic only.
    test::TlsServer server;
    for (const auto& [path, ex] :
         {std::pair(refresh_path, c.refresh), std::pair(ticket_path, c.ticket)}) {
      if (ex.never_answers) {
        server.never_answer(path);
      } else {
        server.reply(path, ex.status, ex.body);
      }
    }
    // With a directory per case, a lock or marker left by one case cannot affect the next.
    const std::filesystem::path dir = scratch_.path() / ("case-" + std::to_string(n++));
    setenv("VARQO_SIGNIN_DIR", dir.c_str(), 1);
    if (c.off) {
      setenv("VARQO_SHARED_SIGNIN", "0", 1);
    } else {
      unsetenv("VARQO_SHARED_SIGNIN");
    }
    // A sign-out made earlier; the decision accounts for it before anything else.
    std::filesystem::create_directories(dir);
    test::write_text(dir / "signed-out-at", "1700000000123\n");
    if (c.lock_held_elsewhere) test::write_text(dir / "device.lock", "4242\n");
    memory_.clear();
    if (c.stored) store_text(*c.stored);
    memory_.fail_reads(c.vault_unreadable);
    // No marker has this value, so the check below can tell a generation left alone from one set
    // to the marker.
    SIGNIN_GENERATION.store(-1);

    CaptureStderr();
    const std::string address = decide_start_address(settings(server.base()), kStart);
    const std::string log = GetCapturedStderr();
    // The failure is meant for the decision only; the checks below have to see the vault's real
    // content.
    memory_.fail_reads(false);

    EXPECT_EQ(log, "[varqo-signin] start: " + c.log + "\n");
    if (c.hand_off) {
      EXPECT_EQ(address,
                server.base() + "/api/sso/session?ticket=ticket-0123456789ab&next=" + kNextOfStart);
    } else {
      EXPECT_EQ(address, kStart);
    }
    switch (c.vault) {
      case Vault::kUnchanged:
        EXPECT_EQ(stored_text(), c.stored);
        break;
      case Vault::kDeleted:
        EXPECT_EQ(stored_text(), std::nullopt);
        break;
      case Vault::kRenewed: {
        auto record = parse_shared_record(stored_text().value_or(""));
        // Ends the whole test, later cases included, because the next lines dereference record.
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->user_id, "user-7");
        EXPECT_EQ(record->refresh_token, "renewed-refresh-token-02");
        // kRecord was stored with 5, so a greater value shows that the renewal set a new time.
        EXPECT_GT(record->updated_at, 5);
        break;
      }
    }
    // Our lock is gone; another holder's stays where it was.
    EXPECT_EQ(std::filesystem::exists(dir / "device.lock"), c.lock_held_elsewhere);
    // The marker is taken over even when the lock is held elsewhere or the vault cannot be read;
    // only the switch prevents it.
    EXPECT_EQ(SIGNIN_GENERATION.load(), c.off ? -1 : 1700000000123);
    EXPECT_EQ(server.paths(), c.paths);
    const auto seen = server.requests();
    if (!seen.empty()) {
      EXPECT_EQ(seen[0].body, R"({"refreshToken":"stored-refresh-token-01"})");
    }
    if (seen.size() > 1) {
      // The ticket is requested with the access token from the refresh reply, which is not kept in
      // the vault record.
      EXPECT_EQ(seen[1].header("Authorization"), "Bearer access-1");
    }
  }
}

TEST_F(StartDecision, MadeAheadOnItsOwnThreadOutlivesTheCallersValues) {
  test::TlsServer server;
  server.reply("/api/auth/refresh", 200, kRefreshed);
  server.reply("/api/sso/ticket", 200, kTicket);
  setenv("VARQO_SIGNIN_DIR", (scratch_.path() / "ahead").c_str(), 1);
  unsetenv("VARQO_SHARED_SIGNIN");
  store_text(kRecord);

  CaptureStderr();
  std::future<std::string> pending;
  {
    // The decision keeps copies: what the caller passed may be gone before it reads them.
    SigninSettings passed = settings(server.base());
    std::string start = kStart;
    pending = decide_start_address_ahead(passed, start);
    // Overwrites the characters at the same length, so a decision that had kept a reference or a
    // view could read the x's and miss the server or return a wrong address.
    passed.api_base.assign(passed.api_base.size(), 'x');
    start.assign(start.size(), 'x');
  }
  ASSERT_TRUE(pending.valid());
  // get() waits for the other thread, so the log line has been written before the capture is
  // closed.
  const std::string address = pending.get();
  EXPECT_EQ(GetCapturedStderr(), "[varqo-signin] start: shared session \u2192 ticket hand-off\n");
  EXPECT_EQ(address,
            server.base() + "/api/sso/session?ticket=ticket-0123456789ab&next=" + kNextOfStart);
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/api/auth/refresh", "/api/sso/ticket"}));
}

TEST_F(StartDecision, SwitchOffCreatesNothing) {
  const std::filesystem::path dir = scratch_.path() / "never-made";
  setenv("VARQO_SIGNIN_DIR", dir.c_str(), 1);
  setenv("VARQO_SHARED_SIGNIN", " 0\n", 1);
  store_text(kRecord);
  CaptureStderr();
  // The start value comes back untouched even though it is not a web address.
  EXPECT_EQ(decide_start_address(settings(), "vqapp-anything"), "vqapp-anything");
  EXPECT_EQ(GetCapturedStderr(), "[varqo-signin] start: off\n");
  // Unlike EveryOutcome, this test does not make the directory beforehand, so its absence shows
  // that the decision did not create it.
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace vq::signin
