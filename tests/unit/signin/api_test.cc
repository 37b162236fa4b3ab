// The sign-in API exchanges against a local HTTPS server with the fixture certificate.

#include "shared-signin/src/net/api.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "shared-signin/src/net/store.h"
#include "tests/unit/http/tls_server.h"
#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

using Clock = std::chrono::steady_clock;

class SigninApi : public test::MemoryVaultTest {
 protected:
  test::TlsServer server_;
  SigninStore client_ = SigninStore::create("/nonexistent/vq-signin", settings(server_.base()));
};

const char* kTicket = "T-0123456789abcdef";

TEST_F(SigninApi, TicketRequestAndReplyChecks) {
  struct Case {
    int status;
    std::string body;
    std::optional<NetError> error;  // nothing: the ticket comes back
  };
  const Case cases[] = {
      {200, R"({"ticket":"0123456789abcdef","other":1})", std::nullopt},
      {201, " \n{\"ticket\":\"0123456789abcdef\"}\n ", std::nullopt},
      {200, R"({"ticket":"0123456789abcde"})", NetError::BadReply},  // 15 bytes
      {200, R"({"ticket":1234567890123456789})", NetError::BadReply},
      {200, R"({"tickets":"0123456789abcdef"})", NetError::BadReply},
      {200, R"(["0123456789abcdef"])", NetError::BadReply},
      {200, "not json", NetError::BadReply},
      {200, "{\"ticket\":\"0123456789abcdef\"} {}", NetError::BadReply},
      // The parser would stop at a NUL as if the text ended there.
      {200, std::string("{\"ticket\":\"0123456789abcdef\"}\0garbage", 37), NetError::BadReply},
      {200, std::string("{\"ticket\":\"0123456789abcdef\"}\0", 30), NetError::BadReply},
      // Well-formed, but longer than any reply of the API may be.
      {200, "{\"ticket\":\"0123456789abcdef\"}" + std::string(MAX_REPLY_BYTES, ' '),
       NetError::BadReply},
      {204, "", NetError::BadReply},
      {401, R"({"ticket":"0123456789abcdef"})", NetError::Refused},
      {403, "", NetError::Refused},
      {402, "", NetError::Unavailable},
      {404, "", NetError::Unavailable},
      {500, R"({"ticket":"0123456789abcdef"})", NetError::Unavailable},
      {302, "", NetError::Unavailable},
  };
  for (const Case& c : cases) {
    server_.reply("/api/sso/ticket", c.status, c.body);
    auto ticket = mint_ticket(client_, "access-token");
    if (c.error) {
      ASSERT_FALSE(ticket.has_value()) << c.status << " " << c.body;
      EXPECT_EQ(ticket.error(), *c.error) << c.status << " " << c.body;
    } else {
      ASSERT_TRUE(ticket.has_value()) << c.status << " " << c.body;
      EXPECT_EQ(*ticket, "0123456789abcdef");
    }
  }
  auto seen = server_.requests().back();
  EXPECT_EQ(seen.path, "/api/sso/ticket");
  EXPECT_EQ(seen.body, R"({"panel":"xelva-desktop"})");
  EXPECT_EQ(seen.header("Authorization"), "Bearer access-token");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("User-Agent"), "VarqoDesktop-Signin/0.1.0");
}

TEST_F(SigninApi, AccessTokenIsSentUntrimmed) {
  server_.reply("/api/sso/ticket", 200, R"({"ticket":"0123456789abcdef"})");
  ASSERT_TRUE(mint_ticket(client_, " tok ").has_value());
  // The space after "Bearer " survives; a server drops the trailing one as header padding.
  EXPECT_EQ(server_.requests().at(0).header("Authorization").substr(0, 11), "Bearer  tok");
}

TEST_F(SigninApi, AccessTokenThatCannotStandInAHeaderSendsNothing) {
  server_.reply("/api/sso/ticket", 200, R"({"ticket":"0123456789abcdef"})");
  for (std::string bad :
       {std::string("a\nb"), std::string("a\rb"), std::string("a\x01"), std::string("a\x7f")}) {
    auto ticket = mint_ticket(client_, bad);
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), NetError::Unavailable);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SigninApi, RefusalIsDecidedWithoutReadingTheBody) {
  // A body that never ends: reading it would take the full body time-out.
  server_.stall_body("/api/sso/ticket", 401);
  auto start = Clock::now();
  auto ticket = mint_ticket(client_, "access");
  ASSERT_FALSE(ticket.has_value());
  EXPECT_EQ(ticket.error(), NetError::Refused);
  // Reading the body would take the whole body time-out; anything less leaves room for a busy
  // machine.
  EXPECT_LT(Clock::now() - start, REQUEST_TIMEOUT);
}

TEST_F(SigninApi, ClientSessionReplyChecks) {
  struct Case {
    std::string body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"user":{"id":"u1","name":"n"},"token":"acc","refreshToken":"ref"})", true},
      {R"({"user":{"id":"u1"},"token":"","refreshToken":"ref"})", true},  // empty token passes
      {R"({"user":{"id":""},"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":"u1","token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{"id":7},"token":"acc","refreshToken":"ref"})", false},
      {R"({"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{"id":"u1"},"refreshToken":"ref"})", false},
      {R"({"user":{"id":"u1"},"token":"acc"})", false},
      {R"({"user":{"id":"u1"},"token":"acc","refreshToken":null})", false},
  };
  for (const Case& c : cases) {
    server_.reply("/api/sso/client-session", 200, c.body);
    auto session = exchange_ticket(client_, kTicket);
    EXPECT_EQ(session.has_value(), c.ok) << c.body;
    if (!c.ok && !session) {
      EXPECT_EQ(session.error(), NetError::BadReply);
    }
  }
  server_.reply("/api/sso/client-session", 200,
                R"({"user":{"id":"u1"},"token":"acc","refreshToken":"ref"})");
  auto session = exchange_ticket(client_, "a\"b\\c");
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->user_id, "u1");
  EXPECT_EQ(session->token, "acc");
  EXPECT_EQ(session->refresh_token, "ref");
  auto seen = server_.requests().back();
  EXPECT_EQ(seen.body, R"({"ticket":"a\"b\\c"})");
  EXPECT_FALSE(seen.has_header("Authorization"));
}

TEST_F(SigninApi, RefreshReplyChecks) {
  server_.reply("/api/auth/refresh", 200, R"({"token":"acc"})");
  auto missing = refresh_session(client_, "old-refresh");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), NetError::BadReply);

  server_.reply("/api/auth/refresh", 200, R"({"token":5,"refreshToken":"r"})");
  EXPECT_FALSE(refresh_session(client_, "old-refresh").has_value());

  server_.reply("/api/auth/refresh", 403, "");
  EXPECT_EQ(refresh_session(client_, "old-refresh").error(), NetError::Refused);

  server_.reply("/api/auth/refresh", 200, R"({"token":"acc","refreshToken":"new-refresh"})");
  auto fresh = refresh_session(client_, "old-refresh");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->token, "acc");
  EXPECT_EQ(fresh->refresh_token, "new-refresh");
  EXPECT_EQ(server_.requests().back().body, R"({"refreshToken":"old-refresh"})");
}

TEST_F(SigninApi, LogoutBodyIsExactAndItsReplyIsIgnored) {
  server_.stall_body("/api/auth/logout");
  auto start = Clock::now();
  send_logout(client_, "refresh/token+=");
  EXPECT_LT(Clock::now() - start, REQUEST_TIMEOUT);  // the body is never read
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/auth/logout");
  EXPECT_EQ(seen[0].body, R"({"everywhere":true,"refreshToken":"refresh/token+="})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

TEST_F(SigninApi, UnreachableServerIsUnavailable) {
  client_.api_base = "https://127.0.0.1:1";
  EXPECT_EQ(mint_ticket(client_, "access").error(), NetError::Unavailable);
  EXPECT_EQ(exchange_ticket(client_, kTicket).error(), NetError::Unavailable);
  send_logout(client_, "refresh");  // nothing to report
}

TEST_F(SigninApi, ServerThatNeverAnswersIsUnavailableAfterTheRequestTimeOut) {
  server_.never_answer("/api/sso/client-session");
  auto start = Clock::now();
  auto session = exchange_ticket(client_, kTicket);
  auto waited = Clock::now() - start;
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error(), NetError::Unavailable);
  EXPECT_GE(waited, REQUEST_TIMEOUT);
  // The HTTP client's own 30 s default would be far over; the rest is room for a busy machine.
  EXPECT_LT(waited, 2 * REQUEST_TIMEOUT);
}

TEST(NetErrorText, Texts) {
  EXPECT_EQ(net_error_text(NetError::Refused), "refused");
  EXPECT_EQ(net_error_text(NetError::Unavailable), "unavailable");
  EXPECT_EQ(net_error_text(NetError::BadReply), "bad-reply");
  EXPECT_EQ(static_cast<int>(NetError::BadReply), 2);
}

}  // namespace
}  // namespace vq::signin
