// The HTTPS client against a local TLS server: trust, time-outs, header checks.

#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/unit/http/tls_server.h"

namespace vq::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Limits of a second or two keep the tests that wait them out short. The extra CA file is what
// makes the local server's certificate acceptable; the tests of a missing or unreadable CA clear
// or replace it.
ClientOptions test_options() {
  ClientOptions o;
  o.user_agent = "KorvaneTest/1";
  o.connect_timeout = 2s;
  o.head_timeout = 1s;
  o.body_timeout = 1s;
  o.extra_ca_file = VQ_TEST_FIXTURES_DIR "/certs/ca.pem";
  return o;
}

// The address comes from the server's base(), which names localhost, a name the fixture
// certificate covers. A test that needs another host overwrites the url afterwards.
Request post(const test::TlsServer& server, const std::string& path, std::string body = "{}") {
  Request r;
  r.url = server.base() + path;
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = std::move(body);
  return r;
}

TEST(HttpClient, PostsAndReadsTheReply) {
  test::TlsServer server;
  server.reply("/echo", 200, R"({"ok":true})");
  auto client = Client::build(test_options());
  ASSERT_TRUE(client.has_value()) << client.error();

  // Over 1 KiB: must go out at once, without waiting for a 100-continue.
  std::string body(5000, 'x');
  auto reply = client->send(post(server, "/echo", body));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status(), 200);
  // send() gives the head of the reply and read_body() fetches the rest, so each can fail on its
  // own and each is checked.
  auto text = reply->read_body();
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, R"({"ok":true})");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].header("User-Agent"), "KorvaneTest/1");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].has_header("Expect"));
}

TEST(HttpClient, KeyLogFileInTheEnvironmentGetsNoSessionKeys) {
  // libcurl reads the variable when it is first initialised, which is in this test when it runs
  // in a process of its own.
  std::string keylog = "/tmp/vq-http-keylog-" + std::to_string(getpid());
  // This has to come before the client is built, or the library could be initialised without
  // having seen the variable.
  setenv("SSLKEYLOGFILE", keylog.c_str(), 1);
  test::TlsServer server;
  server.reply("/x", 200, "{}");
  auto client = Client::build(test_options());
  ASSERT_TRUE(client.has_value());
  auto reply = client->send(post(server, "/x"));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  std::error_code ec;
  // An absent file and an empty one both pass, since what counts is that no key was written.
  EXPECT_EQ(std::filesystem::exists(keylog) ? std::filesystem::file_size(keylog) : 0u, 0u);
  std::filesystem::remove(keylog, ec);
  unsetenv("SSLKEYLOGFILE");
}

TEST(HttpClient, WithoutUserAgentSendsNone) {
  test::TlsServer server;
  server.reply("/x", 204, "");
  ClientOptions o = test_options();
  // An empty user agent means that the header is left out, not that it is sent with an empty
  // value.
  o.user_agent.clear();
  auto client = Client::build(o);
  ASSERT_TRUE(client.has_value());
  auto reply = client->send(post(server, "/x"));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status(), 204);
  EXPECT_FALSE(server.requests().at(0).has_header("User-Agent"));
}

TEST(HttpClient, CertificateOutsideTheTrustedSetIsRefused) {
  test::TlsServer server;
  server.reply("/x", 200, "{}");
  ClientOptions o = test_options();
  o.extra_ca_file.clear();  // the system store alone does not know the test CA
  auto client = Client::build(o);
  ASSERT_TRUE(client.has_value());
  EXPECT_FALSE(client->send(post(server, "/x")).has_value());
  // The server records requests in its handler, so an empty list shows that the connection ended
  // before the request was handled.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, HostNameMustMatchTheCertificate) {
  // The fixture certificate names localhost and 127.0.0.1, not this address.
  test::TlsServer server("127.0.0.2");
  server.reply("/x", 200, "{}");
  auto client = Client::build(test_options());
  ASSERT_TRUE(client.has_value());
  Request r = post(server, "/x");
  // The url names the address that the server is bound to, so it can be reached, and its CA is
  // trusted here. What remains to be refused is the name.
  r.url = "https://127.0.0.2:" + std::to_string(server.port()) + "/x";
  EXPECT_FALSE(client->send(r).has_value());
}

TEST(HttpClient, UnreadableExtraCertificateFailsTheBuild) {
  ClientOptions o = test_options();
  // The bad path is reported by build() itself, before there is a client to send with.
  o.extra_ca_file = "/nonexistent/ca.pem";
  EXPECT_FALSE(Client::build(o).has_value());
}

TEST(HttpClient, PlainHttpIsNotSpoken) {
  auto client = Client::build(test_options());
  ASSERT_TRUE(client.has_value());
  Request r;
  r.url = "http://127.0.0.1:9/x";
  EXPECT_FALSE(client->send(r).has_value());
}

TEST(HttpClient, HeaderValueWithControlByteIsNeverSent) {
  test::TlsServer server;
  server.reply("/x", 200, "{}");
  auto client = Client::build(test_options());
  ASSERT_TRUE(client.has_value());
  // The text with the zero byte is given its length, 3, because a string built from the literal
  // alone would stop at that byte.
  for (std::string bad :
       {std::string("a\nb"), std::string("a\0b", 3), std::string("a\rb"), std::string("a\x7f")}) {
    Request r = post(server, "/x");
    r.headers.push_back({"Authorization", "Bearer " + bad});
    auto reply = client->send(r);
    ASSERT_FALSE(reply.has_value());
    // The error text names the problem, never the value.
    EXPECT_EQ(reply.error().find("Bearer"), std::string::npos);
  }
  // Checked after the loop, so it covers all the bad values at once.
  EXPECT_TRUE(server.requests().empty());
  // A tab is a control byte too, but a header value may contain it.
  EXPECT_TRUE(is_valid_header_value("Bearer a\tb"));
}

TEST(HttpClient, HeadThatNeverComesTimesOut) {
  test::TlsServer server;
  server.never_answer("/slow");
  auto client = Client::build(test_options());
  ASSERT_TRUE(client.has_value());
  auto start = Clock::now();
  EXPECT_FALSE(client->send(post(server, "/slow")).has_value());
  // The lower bound shows that the client waited for its 1 s head time-out instead of failing at
  // once for another reason; 900 ms leaves some slack for the timers.
  EXPECT_GE(Clock::now() - start, 900ms);
}

TEST(HttpClient, BodyHasItsOwnDeadlineFromTheStartOfItsRead) {
  test::TlsServer server;
  server.stall_body("/stall");
  auto client = Client::build(test_options());
  ASSERT_TRUE(client.has_value());
  auto reply = client->send(post(server, "/stall"));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The server sends the head before it stalls, so the status is there although the body never
  // completes.
  EXPECT_EQ(reply->status(), 200);
  // Waiting longer than the head time-out before reading does not use up the body's deadline.
  std::this_thread::sleep_for(1200ms);
  // The clock starts after the sleep. Were the deadline counted from the send, the 1200 ms would
  // have used up its 1 s and the read would fail almost at once, below the 900 ms asked for.
  auto start = Clock::now();
  EXPECT_FALSE(reply->read_body().has_value());
  EXPECT_GE(Clock::now() - start, 900ms);
}

TEST(HttpClient, BodyLongerThanTheBoundFailsWithoutReadingOn) {
  test::TlsServer server;
  const std::size_t bound = 64 * 1024;
  // The two fixed replies sit on either side of the bound: 65536 bytes must pass and 65537 must
  // fail.
  server.reply("/exact", 200, std::string(bound, ' '));
  server.reply("/over", 200, std::string(bound + 1, ' '));
  // A body without end, sent as fast as the client takes it.
  server.on("/endless", [](const httplib::Request&, httplib::Response& res) {
    // A chunked reply announces no length, so the client cannot tell its size from the head and
    // has to count the bytes as they arrive.
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      std::string block(16 * 1024, ' ');
      return sink.write(block.data(), block.size());
    });
  });
  ClientOptions options = test_options();
  options.max_body_bytes = bound;
  options.body_timeout = 60s;  // only the bound can end the endless read early
  auto client = Client::build(options);
  ASSERT_TRUE(client.has_value());

  auto exact = client->send(post(server, "/exact"));
  ASSERT_TRUE(exact.has_value());
  auto exact_body = exact->read_body();
  ASSERT_TRUE(exact_body.has_value()) << exact_body.error();
  EXPECT_EQ(exact_body->size(), bound);

  for (const char* path : {"/over", "/endless"}) {
    auto reply = client->send(post(server, path));
    // The head is accepted even for a body that is too long; the bound takes effect when the body
    // is read.
    ASSERT_TRUE(reply.has_value()) << path;
    auto body = reply->read_body();
    ASSERT_FALSE(body.has_value()) << path;
    // The exact text tells the bound apart from a time-out or a broken connection, which would
    // also make the read fail.
    EXPECT_EQ(body.error(), "the reply body is larger than allowed") << path;
  }
}

}  // namespace
}  // namespace vq::http
