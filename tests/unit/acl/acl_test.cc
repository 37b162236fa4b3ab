// Label and URL patterns, and the access check on small hand-built tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/acl.h"
#include "tests/unit/acl/matched.h"

namespace vq::shell {
namespace {

using testing::positions;

struct LabelCase {
  const char* pattern;
  const char* label;
  bool matches;
};

TEST(LabelPattern, MatchesWholeLabelWithStarsOnly) {
  const LabelCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"varqo-battle-*", "varqo-battle-", true},
      {"varqo-battle-*", "varqo-battle-x-y", true},
      {"varqo-battle-*", "Varqo-battle-x", false},
      {"varqo-battle-*", "varqo-battle", false},
      {"private-*", "xprivate-", false},
      {"private-*", "a-private-b", false},
      {"*", "", true},
      {"**", "anything", true},
      {"*-end", "the-end", true},
      {"*-end", "the-end-", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "acb", false},
      {"a*bc*bc", "abcbc", true},  // the inner piece may sit right against the tail
      {"a*a", "a", false},         // head and tail may not overlap
      {"?", "x", false},           // only "*" is special
      {"[ab]", "a", false},
  };
  for (const LabelCase& c : cases) {
    EXPECT_EQ(LabelPattern(c.pattern).matches(c.label), c.matches)
        << "pattern \"" << c.pattern << "\", label \"" << c.label << "\"";
  }
}

TEST(UrlPattern, RejectsPatternsItCannotMatchAsWritten) {
  for (const char* bad :
       {"app.varqo.ir", "https://", "https://*.", "https://*", "https://a..b", "https://.varqo.ir",
        "https://app.varqo.ir:8443", "https://app.varqo.ir/x", "https://app.varqo.ir?q",
        "https://*.*.varqo.ir", "https://a*.varqo.ir", "https://1.2.3.4",
        "https://user@app.varqo.ir", "1https://x.ir", "https://xn--mgba3a4f16a.ir/#"}) {
    EXPECT_FALSE(UrlPattern::compile(bad).has_value()) << bad;
  }
  for (const char* good : {"https://app.varqo.ir", "https://app.varqo.ir/", "https://*.varqo.ir",
                           "https://localhost", "HTTPS://App.Varqo.IR"}) {
    EXPECT_TRUE(UrlPattern::compile(good).has_value()) << good;
  }
}

struct HostCase {
  const char* scheme;
  const char* hostname;
  bool matches;
};

TEST(UrlPattern, SubHostPatternNeedsAtLeastOneWholeLabel) {
  const UrlPattern pattern = *UrlPattern::compile("https://*.varqo.ir");
  const HostCase cases[] = {
      {"https", "app.varqo.ir", true},
      {"https", "a.b.c.varqo.ir", true},
      {"https", "varqo.ir", false},
      {"https", "evilvarqo.ir", false},
      {"https", ".varqo.ir", false},
      {"https", "a..varqo.ir", false},
      {"https", "a.varqo.ir.evil.com", false},
      {"https", "varqo.ir.", false},
      {"http", "app.varqo.ir", false},
      {"wss", "app.varqo.ir", false},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(pattern.matches(c.scheme, c.hostname), c.matches) << c.scheme << " " << c.hostname;
  }
  const UrlPattern exact = *UrlPattern::compile("HTTPS://App.Varqo.IR/");
  EXPECT_TRUE(exact.matches("https", "app.varqo.ir"));
  EXPECT_FALSE(exact.matches("https", "x.app.varqo.ir"));
  EXPECT_EQ(exact.text(), "HTTPS://App.Varqo.IR/");
}

struct AddressCase {
  const char* address;
  bool matches;
};

// The address goes through the WHATWG parser, as the web engine reads it; a naive split on "@"
// or "/" would see the platform host in several of these.
TEST(UrlPattern, ReadsTheHostAsTheEngineDoes) {
  const UrlPattern pattern = *UrlPattern::compile("https://app.varqo.ir");
  const AddressCase cases[] = {
      {"https://app.varqo.ir/panel?x=1#top", true},
      {"https://APP.Varqo.ir/", true},
      {"https://app.varqo.ir:8443/", true},         // a non-default port is admitted
      {"https://user:secret@app.varqo.ir/", true},  // user information is admitted
      {"https://evil.com%2F@app.varqo.ir/", true},  // only user information in front of the host
      {"https://%61pp.varqo.ir/", true},            // percent-escapes in the host are decoded
      {"https://evil.com\\@app.varqo.ir/", false},  // "\" ends the host of an https address
      {"https://evil.com#@app.varqo.ir/", false},
      {"https://evil.com?@app.varqo.ir/", false},
      {"https://app.varqo.ir@evil.com/", false},
      {"https://app.varqo.ir%2eevil.com/", false},
      {"https://app.varqo.ir%40evil.com/", false},
      {"https://app.varqo.ir.evil.com/", false},
      {"https://app.varqo.ir./", false},
      {"http://app.varqo.ir/", false},
      {"app.varqo.ir", false},
      {"", false},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(pattern.matches(c.address), c.matches) << c.address;
  }
}

AccessEntry entry(std::optional<std::string> remote, std::vector<std::string> windows,
                  std::vector<std::string> webviews = {}) {
  AccessEntry out;
  if (remote) out.remote = *UrlPattern::compile(*remote);
  for (const std::string& w : windows) out.windows.emplace_back(w);
  for (const std::string& w : webviews) out.webviews.emplace_back(w);
  return out;
}

TEST(CheckAccess, DeniedContextRefusesBeforeAnyGrant) {
  AllowTable table;
  table.allowed["cmd"] = {entry(std::nullopt, {"main"}), entry("https://a.example", {"main"})};
  table.denied["cmd"] = {entry(std::nullopt, {"elsewhere"})};

  const auto local = check_access(table, "cmd", CallSite{"main", "main", true, ""});
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error(), "Command cmd not allowed by ACL");
  EXPECT_EQ(positions(check_access(table, "cmd", {"main", "main", false, "https://a.example/"}),
                      table.allowed["cmd"]),
            std::vector<int>{1});
}

TEST(CheckAccess, WebViewLabelAdmitsWhenWindowLabelDoesNot) {
  AllowTable table;
  table.allowed["cmd"] = {entry(std::nullopt, {"main"}, {"panel-*"})};
  EXPECT_TRUE(check_access(table, "cmd", {"other", "panel-1", true, ""}).has_value());
  EXPECT_TRUE(check_access(table, "cmd", {"main", "other", true, ""}).has_value());
  EXPECT_FALSE(check_access(table, "cmd", {"other", "other", true, ""}).has_value());
}

TEST(CheckAccess, LocalAndRemoteEntriesAdmitOnlyTheirOwnKind) {
  AllowTable table;
  table.allowed["cmd"] = {entry(std::nullopt, {"main"}), entry("https://*.example", {"main"})};
  const auto& entries = table.allowed["cmd"];
  // A local site is local whatever address it reports.
  EXPECT_EQ(
      positions(check_access(table, "cmd", {"main", "", true, "https://a.example/"}), entries),
      std::vector<int>{0});
  EXPECT_EQ(
      positions(check_access(table, "cmd", {"main", "", false, "https://a.example/"}), entries),
      std::vector<int>{1});
  // The program's own scheme reported by a page that is not local is no local page.
  EXPECT_FALSE(check_access(table, "cmd", {"main", "", false, "vqapp://localhost/"}).has_value());
  EXPECT_FALSE(check_access(table, "cmd", {"main", "", false, "not an address"}).has_value());
}

TEST(CheckAccess, UnknownKeyIsRefusedWithItsName) {
  AllowTable table;
  table.allowed["cmd"] = {entry(std::nullopt, {"*"})};
  for (const char* name : {"cmd ", "Cmd", "cm", "", "other"}) {
    const auto result = check_access(table, name, {"main", "", true, ""});
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), "Command " + std::string(name) + " not allowed by ACL");
  }
}

}  // namespace
}  // namespace vq::shell
