// The shared sign-out and the mint, adopt and forget jobs against the fake platform and the
// in-memory credential store: every failure row, what each leaves behind, and the one log line.

#include "shared-signin/src/net/jobs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <thread>

#include "shared-signin/src/net/record.h"
#include "shared-signin/src/net/store.h"
#include "tests/unit/http/tls_server.h"
#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The sign-in most tests start from. It has to pass as a valid record, because the sign-out sends
// its refresh token to the platform. Tests compare the stored text with this string byte for byte,
// so even a rewrite with only a new updated_at would show up.
const std::string kOldRecord =
    R"({"v":1,"user_id":"old-user","refresh_token":"old-refresh-token-0001","updated_at":5})";
// Long enough to be accepted as a ticket; the five-byte "short" in the failure table is turned
// down as bad-reply.
const std::string kTicketReply = R"({"ticket":"ticket-0123456789ab"})";
// The id becomes the record's user_id and refreshToken its refresh_token.
const std::string kSessionReply =
    R"({"user":{"id":"user-42"},"token":"acc","refreshToken":"new-refresh-token-0042"})";

// Each test gets a new fixture, and so its own scratch folder and TLS server. A test seeds the
// credential store, scripts the server's replies, runs a job or sign_out_shared, then checks four
// traces: the stored text, the requests the server saw, the lock file and the marker.
class SigninJobs : public test::MemoryVaultTest {
 protected:
  SigninSettings api() { return settings(server_.base()); }

  // Only names the folder and does not create it, so a test can tell whether a job did.
  std::filesystem::path dir() const { return scratch_.path() / "signin"; }
  std::filesystem::path lock_file() const { return dir() / "device.lock"; }
  std::filesystem::path marker() const { return dir() / "signed-out-at"; }

  // The file is newly written, so it is far from the twenty seconds after which a lock counts as
  // stale. A job has to respect it and give up.
  void hold_lock_elsewhere() {
    std::filesystem::create_directories(dir());
    test::write_text(lock_file(), "1\n");
  }

  // Runs job with the standard error stream captured; returns the result and the log.
  template <typename F>
  std::pair<JobResult, std::string> logged(F job) {
    // The capture covers the whole process, not just this thread, and only one may be open at a
    // time. Whatever another thread writes to standard error before job returns ends up in the
    // same log.
    CaptureStderr();
    JobResult r = job();
    return {r, GetCapturedStderr()};
  }

  test::ScratchDir scratch_;
  test::TlsServer server_;
};

TEST_F(SigninJobs, MintStoresTheRecordFromTheClientSession) {
  store_text(kOldRecord);
  server_.reply("/api/sso/ticket", 200, kTicketReply);
  server_.reply("/api/sso/client-session", 200, kSessionReply);
  auto [result, log] = logged([&] { return run_mint_job(api(), dir(), "page-access"); });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(*result);
  EXPECT_EQ(log, "[varqo-signin] mint: shared record written\n");

  auto record = parse_shared_record(*stored_text());
  ASSERT_TRUE(record.has_value());  // the new record replaced the old one
  EXPECT_EQ(record->user_id, "user-42");
  EXPECT_EQ(record->refresh_token, "new-refresh-token-0042");
  // The bound is in milliseconds: a time stamped in seconds, about 1'700'000'000, would fail here,
  // and so would the 5 carried over from the old record.
  EXPECT_GT(record->updated_at, 1'600'000'000'000);

  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The page's access token pays for the ticket only; the second request carries the ticket from
  // the first reply in its body.
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer page-access");
  EXPECT_EQ(seen[1].body, R"({"ticket":"ticket-0123456789ab"})");
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
  EXPECT_FALSE(std::filesystem::exists(marker()));  // only a sign-out writes the marker
}

// Runs every failing reply through the mint, and the client-session rows through adopt as well.
// Whatever the reason, the old record must survive, the lock must be released and exactly one line
// logged.
TEST_F(SigninJobs, MintAndAdoptFailures) {
  struct Case {
    const char* name;
    int ticket_status;
    std::string ticket_body;
    int session_status;
    std::string session_body;
    std::string text;
    std::vector<std::string> paths;  // requests that reached the server
  };
  const std::vector<std::string> both = {"/api/sso/ticket", "/api/sso/client-session"};
  const std::vector<std::string> ticket_only = {"/api/sso/ticket"};
  // The first failing step decides the text and ends the job, so a ticket row never reaches the
  // client session, although a good reply waits there. The last two rows are well-formed replies
  // whose values do not make a valid record: they end as no-vault, not bad-reply.
  const Case cases[] = {
      {"ticket 403", 403, "", 200, kSessionReply, "refused", ticket_only},
      {"ticket 401", 401, "", 200, kSessionReply, "refused", ticket_only},
      {"ticket 500", 500, "", 200, kSessionReply, "unavailable", ticket_only},
      {"ticket not JSON", 200, "<html>", 200, kSessionReply, "bad-reply", ticket_only},
      {"ticket too short", 200, R"({"ticket":"short"})", 200, kSessionReply, "bad-reply",
       ticket_only},
      {"session 401", 200, kTicketReply, 401, "", "refused", both},
      {"session 503", 200, kTicketReply, 503, "", "unavailable", both},
      {"session without refreshToken", 200, kTicketReply, 200,
       R"({"user":{"id":"user-42"},"token":"acc"})", "bad-reply", both},
      {"refresh token of 15 bytes", 200, kTicketReply, 200,
       R"({"user":{"id":"user-42"},"token":"acc","refreshToken":"fifteen-bytes!!"})", "no-vault",
       both},
      {"account id outside the rules", 200, kTicketReply, 200,
       R"({"user":{"id":"a.b"},"token":"acc","refreshToken":"new-refresh-token-0042"})", "no-vault",
       both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool adopt : {false, true}) {
      // Adopt starts at the client session, so the ticket rows do not apply to it.
      if (adopt && c.paths.size() == 1) continue;
      // A server per run, so that its list of paths holds this run's requests alone.
      test::TlsServer server;
      server.reply("/api/sso/ticket", c.ticket_status, c.ticket_body);
      server.reply("/api/sso/client-session", c.session_status, c.session_body);
      store_text(kOldRecord);

      auto [result, log] = logged([&] {
        return adopt ? run_adopt_job(settings(server.base()), dir(), "ticket-0123456789ab")
                     : run_mint_job(settings(server.base()), dir(), "acc");
      });
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.text);
      // Compares the whole log, so a second line or any added detail fails. For "ticket 403" the
      // mint must log exactly "[varqo-signin] mint: refused".
      EXPECT_EQ(log,
                std::string("[varqo-signin] ") + (adopt ? "adopt: " : "mint: ") + c.text + "\n");
      EXPECT_EQ(stored_text(), kOldRecord);
      EXPECT_FALSE(std::filesystem::exists(lock_file()));
      std::vector<std::string> expected = c.paths;
      // Adopt is handed its ticket and never asks for one, so the row's list of both paths shrinks
      // to the second.
      if (adopt) expected = {"/api/sso/client-session"};
      EXPECT_EQ(server.paths(), expected);
    }
  }
}

// Both replies are good here, so the failing write is the only thing that can stop the job. The
// platform has already answered by then, yet the old record must still be intact.
TEST_F(SigninJobs, FailedVaultWriteIsNoVault) {
  store_text(kOldRecord);
  memory_.fail_writes(true);
  server_.reply("/api/sso/ticket", 200, kTicketReply);
  server_.reply("/api/sso/client-session", 200, kSessionReply);
  auto [result, log] = logged([&] { return run_adopt_job(api(), dir(), "ticket-0123456789ab"); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "no-vault");
  EXPECT_EQ(log, "[varqo-signin] adopt: no-vault\n");
  EXPECT_EQ(stored_text(), kOldRecord);
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// Blank includes Unicode white space: the last value is U+3000 in UTF-8. The check has to come
// before the lock is taken, since taking it would create the folder.
TEST_F(SigninJobs, BlankTokenOrTicketTakesNoLockAndSendsNothing) {
  for (std::string blank :
       {std::string(""), std::string("   "), std::string(" \t\n"), std::string("\xE3\x80\x80")}) {
    auto [mint, mint_log] = logged([&] { return run_mint_job(api(), dir(), blank); });
    ASSERT_FALSE(mint.has_value());
    EXPECT_EQ(mint.error(), "bad-token");
    EXPECT_EQ(mint_log, "[varqo-signin] mint: bad-token\n");

    auto [adopt, adopt_log] = logged([&] { return run_adopt_job(api(), dir(), blank); });
    ASSERT_FALSE(adopt.has_value());
    EXPECT_EQ(adopt.error(), "bad-ticket");
    EXPECT_EQ(adopt_log, "[varqo-signin] adopt: bad-ticket\n");
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir()));  // not even the folder was made
}

TEST_F(SigninJobs, TokenWithSurroundingSpacesIsSentAsReceived) {
  server_.reply("/api/sso/ticket", 200, kTicketReply);
  server_.reply("/api/sso/client-session", 200, kSessionReply);
  auto [result, log] = logged([&] { return run_mint_job(api(), dir(), " acc "); });
  ASSERT_TRUE(result.has_value());
  // "Bearer " plus " acc" makes eleven characters, with two spaces in the middle. The comparison
  // stops there because HTTP does not count trailing white space as part of a header value.
  EXPECT_EQ(server_.requests().at(0).header("Authorization").substr(0, 11), "Bearer  acc");
}

TEST_F(SigninJobs, BusyLockSendsNothingAndChangesNothing) {
  store_text(kOldRecord);
  hold_lock_elsewhere();
  server_.reply("/api/sso/ticket", 200, kTicketReply);
  // Both first requests would succeed if sent, so an empty request list can only be due to the
  // lock.
  server_.reply("/api/auth/logout", 200, "{}");

  auto [mint, mint_log] = logged([&] { return run_mint_job(api(), dir(), "acc"); });
  ASSERT_FALSE(mint.has_value());
  EXPECT_EQ(mint.error(), "busy");
  EXPECT_EQ(mint_log, "[varqo-signin] mint: busy\n");

  auto [forget, forget_log] = logged([&] { return run_forget_job(api(), dir()); });
  ASSERT_FALSE(forget.has_value());
  EXPECT_EQ(forget.error(), "busy");
  EXPECT_EQ(forget_log, "[varqo-signin] forget: busy\n");

  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(stored_text(), kOldRecord);
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_TRUE(std::filesystem::exists(lock_file()));  // the other holder's file is left alone
}

TEST_F(SigninJobs, LockFolderThatCannotBeCreatedIsBusy) {
  // A plain file in the folder's place makes creating the folder fail. That is an I/O error of the
  // lock, not a timeout, but the caller sees the same "busy".
  test::write_text(dir(), "a file where the folder should be");
  auto [adopt, log] = logged([&] { return run_adopt_job(api(), dir(), "ticket-0123456789ab"); });
  ASSERT_FALSE(adopt.has_value());
  EXPECT_EQ(adopt.error(), "busy");
  EXPECT_EQ(log, "[varqo-signin] adopt: busy\n");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SigninJobs, ForgetWithAValidRecord) {
  store_text(kOldRecord);
  server_.reply("/api/auth/logout", 200, "{}");
  auto [result, log] = logged([&] { return run_forget_job(api(), dir()); });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(log, "[varqo-signin] forget: record removed\n");
  EXPECT_EQ(memory_.size(), 0u);
  EXPECT_GT(read_signed_out_at(dir()), 0);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The token comes from the stored record, so the record must be read before it is removed.
  EXPECT_EQ(seen[0].body, R"({"everywhere":true,"refreshToken":"old-refresh-token-0001"})");
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// The result tells whether a valid record was there, not whether something was deleted: the
// invalid entry is erased and the job still returns false.
TEST_F(SigninJobs, ForgetWithNothingOrAnInvalidEntry) {
  for (bool invalid : {false, true}) {
    SCOPED_TRACE(invalid ? "invalid entry" : "no entry");
    if (invalid) store_text(R"({"v":1,"user_id":"u","refresh_token":"short"})");
    // Clears the marker of the first pass, so the check below proves that the second pass wrote
    // its own.
    std::filesystem::remove_all(dir());
    auto [result, log] = logged([&] { return run_forget_job(api(), dir()); });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(log, "[varqo-signin] forget: no record\n");
    EXPECT_EQ(memory_.size(), 0u);            // an entry that is not a record goes too
    EXPECT_GT(read_signed_out_at(dir()), 0);  // the marker still advances
  }
  EXPECT_TRUE(server_.requests().empty());  // no valid record, no logout
}

TEST_F(SigninJobs, SignOutWhilePlatformUnreachableStillSucceeds) {
  store_text(kOldRecord);
  // Settings without the test server's address, so the logout gets no answer from it. Removing the
  // record and writing the marker must not depend on one.
  auto [result, log] = logged([&] { return run_forget_job(settings(), dir()); });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(log, "[varqo-signin] forget: record removed\n");
  EXPECT_EQ(memory_.size(), 0u);
  EXPECT_GT(read_signed_out_at(dir()), 0);
}

TEST_F(SigninJobs, SignOutIgnoresTheLogoutReply) {
  store_text(kOldRecord);
  server_.reply("/api/auth/logout", 500, "no");
  auto store = SigninStore::create(dir(), api());
  auto result = sign_out_shared(store);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(memory_.size(), 0u);
}

// Shows the order inside a sign-out: read, logout, remove, marker. A failed read stops it before
// any request; a failed removal comes after the logout was sent, but still before the marker.
TEST_F(SigninJobs, SignOutWhenTheVaultCannotBeReadOrCleared) {
  server_.reply("/api/auth/logout", 200, "{}");
  store_text(kOldRecord);

  memory_.fail_reads(true);
  auto store = SigninStore::create(dir(), api());
  auto unread = sign_out_shared(store);
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error(), SigninError::no_vault());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_FALSE(std::filesystem::exists(lock_file()));

  memory_.fail_reads(false);
  memory_.fail_removes(true);
  // Uses the same store again, which works only because the failed attempt released its lock.
  auto uncleared = sign_out_shared(store);
  ASSERT_FALSE(uncleared.has_value());
  EXPECT_EQ(uncleared.error().text(), "no-vault");
  EXPECT_EQ(server_.paths(), std::vector<std::string>{"/api/auth/logout"});
  EXPECT_EQ(stored_text(), kOldRecord);
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(SigninJobs, MarkerThatCannotBeWrittenDoesNotFailTheSignOut) {
  store_text(kOldRecord);
  server_.reply("/api/auth/logout", 200, "{}");
  // The record is already gone when the marker is written, so a failure here must not turn the
  // result into an error.
  std::filesystem::create_directories(marker());  // a folder where the file should be
  auto store = SigninStore::create(dir(), api());
  auto result = sign_out_shared(store);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(memory_.size(), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(marker()));
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(SigninJobs, MarkerAheadOfTheClockAdvancesByOne) {
  std::filesystem::create_directories(dir());
  // One day ahead, in milliseconds. The next marker is the larger of the clock and the old value
  // plus one, so here it is future + 1 and never goes back.
  std::int64_t future = now_millis() + 86'400'000;
  test::write_text(marker(), std::to_string(future) + "\n");
  auto store = SigninStore::create(dir(), api());
  ASSERT_TRUE(sign_out_shared(store).has_value());
  EXPECT_EQ(read_signed_out_at(dir()), future + 1);
}

TEST_F(SigninJobs, MintThatLostTheLockWritesNothing) {
  store_text(kOldRecord);
  // A slow platform: the ticket request is held until the test lets it go.
  std::promise<void> go;
  // The handler keeps its own copy of the future; a plain std::future cannot be copied.
  std::shared_future<void> released = go.get_future().share();
  server_.on("/api/sso/ticket", [released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.status = 200;
    res.set_content(kTicketReply, "application/json");
  });
  server_.reply("/api/sso/client-session", 200, kSessionReply);
  server_.reply("/api/auth/logout", 200, "{}");

  std::optional<std::pair<JobResult, std::string>> mint;
  // The thread fills mint, which the test reads only after join.
  std::thread job([&] { mint = logged([&] { return run_mint_job(api(), dir(), "acc"); }); });
  while (server_.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // The mint has held the lock so long that a sign-out takes it over as stale and succeeds.
  test::set_age(lock_file(), std::chrono::seconds(60));
  auto store = SigninStore::create(dir(), api());
  auto signed_out = sign_out_shared(store);
  // EXPECT rather than ASSERT: returning here would leave the handler waiting and destroy a thread
  // that was not joined, which ends the process.
  EXPECT_TRUE(signed_out.has_value() && *signed_out);

  // Both mint requests now succeed, so only a check that the lock is still its own, made before
  // the write, can keep the mint from bringing the record back.
  go.set_value();
  job.join();
  ASSERT_TRUE(mint.has_value());
  ASSERT_FALSE(mint->first.has_value());
  EXPECT_EQ(mint->first.error(), "busy");
  // The sign-out ran while the capture was open, so this exact match also shows that
  // sign_out_shared logs nothing itself.
  EXPECT_EQ(mint->second, "[varqo-signin] mint: busy\n");
  // The sign-out holds: no record came back after it.
  EXPECT_EQ(memory_.size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(SigninJobs, SignOutThatLostTheLockDeletesNothing) {
  store_text(kOldRecord);
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  // Holds the sign-out between reading the old record and removing it, the moment when a new
  // record could be deleted by mistake.
  server_.on("/api/auth/logout", [released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.status = 200;
  });
  std::optional<JobResult> forget;
  std::thread job([&] { forget = logged([&] { return run_forget_job(api(), dir()); }).first; });
  while (server_.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Another holder takes the stale-looking lock over and stores a new record meanwhile.
  test::set_age(lock_file(), std::chrono::seconds(60));
  const std::string fresh =
      R"({"v":1,"user_id":"new-user","refresh_token":"new-refresh-token-0001","updated_at":9})";
  // With no time to wait, this succeeds only if the lock is taken over as stale. The guard ends
  // with the if statement, so the sign-out later finds no lock file at all, and must count that as
  // lost too.
  if (auto lock = acquire_device_lock(dir(), std::chrono::milliseconds(0)); lock) {
    store_text(fresh);
  } else {
    ADD_FAILURE() << "the stale lock was not taken over";
  }

  go.set_value();
  job.join();
  ASSERT_TRUE(forget.has_value());
  ASSERT_FALSE(forget->has_value());
  EXPECT_EQ(forget->error(), "busy");
  // Had the sign-out gone on, it would have deleted the new user's record on the strength of the
  // old one.
  EXPECT_EQ(stored_text(), fresh);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST(SigninErrorConversions, FixedTexts) {
  // The detail of an I/O error is dropped: callers and the log see only the fixed text.
  EXPECT_EQ(SigninError::from(LockError{LockError::Kind::Io, "disk on fire"}).text(), "busy");
  EXPECT_EQ(SigninError::from(LockError{LockError::Kind::TimedOut, {}}).kind(),
            SigninError::Kind::Busy);
  EXPECT_EQ(SigninError::from(NetError::Refused).kind(), SigninError::Kind::Refused);
  EXPECT_EQ(SigninError::from(NetError::Unavailable).text(), "unavailable");
  // Unavailable has no kind of its own, so only the text tells what went wrong.
  EXPECT_EQ(SigninError::from(NetError::Unavailable).kind(), SigninError::Kind::Other);
  EXPECT_EQ(SigninError::from(NetError::BadReply).text(), "bad-reply");
  EXPECT_EQ(SigninError::no_vault().text(), "no-vault");
}

}  // namespace
}  // namespace vq::signin
