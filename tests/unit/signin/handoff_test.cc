// The hand-off address: the same-site path reduction and the percent encoding.

#include "shared-signin/src/url/handoff.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

TEST(NormalizeNextPath, ReducesToASameSitePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/app/x?q=1", "/app/x?q=1"},
      {"", "/"},
      {" \t\n", "/"},
      {"https://h", "/"},
      {"https://h#top", "/#top"},
      {"h?x", "/?x"},
      {"app/x", "/x"},
      {"//other/x", "/other/x"},
      {"https://h//x", "/x"},
      {"///", "/"},
      {"  /a/b  ", "/a/b"},
      {"a://b://c/d", "/c/d"},
      {"/x?y=/z#w", "/x?y=/z#w"},
      {"\xE3\x80\x80/a\xC2\xA0", "/a"},  // Unicode white space
      // Browsers read a backslash as "/" and drop tabs and line breaks: none may start a second
      // slash.
      {"https://h/\\evil.example/x", "/evil.example/x"},
      {"https://h/\t/evil.example", "/evil.example"},
      {"https://h//\\/\r\n/x", "/x"},
      {"javascript://x/%0aalert(1)", "/%0aalert(1)"},
      // Dot segments are resolved first: whoever resolves them must not end up at "//host".
      {"/..//evil.example", "/evil.example"},
      {"https://h/a/../..//evil.example/x", "/evil.example/x"},
      {"https://h/./\\evil.example", "/evil.example"},
      {"https://h/%2e%2E//evil.example", "/evil.example"},
      {"https://h/.%2e/.\t./\\evil.example", "/evil.example"},
      {"https://h/a/./b/../c?x=/../y#/../z", "/a/c?x=/../y#/../z"},
      {"https://h/a/..", "/"},
      {"https://h/a/.", "/a/"},
      {"https://h/a/..?q", "/?q"},
      {"https://h/a.b/..c/...", "/a.b/..c/..."},
      {"https://h/a/b/.%2E/%2E./c", "/c"},
      {"https://h/a/%2\te/b", "/a/b"},
      {"https://h/a/%2e", "/a/"},
      {"https://h/a/../../../b", "/b"},
      {"https://h/a/..%2e/%2e%2e%2e/.a", "/a/..%2e/%2e%2e%2e/.a"},
      // A backslash separates segments for dot segments' sake, yet each segment that stays
      // keeps its own separator, and its tabs.
      {"https://h/a\\b/x", "/a\\b/x"},
      {"https://h/a\\b\\..\\c", "/a\\c"},
      {"https://h/a/b\\..", "/a/"},
      {"https://h/a/b/..\\", "/a\\"},
      {"https://h/a\tb/./c", "/a\tb/c"},
      {"https://h/\x0e\x0e/x", "/\x0e\x0e/x"},  // no dots, whatever their low bits
  };
  for (const auto& [input, expected] : cases) {
    std::string out = normalize_next_path(input);
    EXPECT_EQ(out, expected) << "input: " << input;
    EXPECT_FALSE(out.starts_with("//"));
    EXPECT_FALSE(out.size() > 1 && (out[1] == '\\' || out[1] == '\t'));
  }
}

TEST(PercentEncode, EncodesEveryByteButTheUnreserved) {
  EXPECT_EQ(percent_encode_component("/app/x?q=1"), "%2Fapp%2Fx%3Fq%3D1");
  EXPECT_EQ(percent_encode_component("a b/\xC3\xBC~"), "a%20b%2F%C3%BC~");
  EXPECT_EQ(percent_encode_component(""), "");
  EXPECT_EQ(percent_encode_component("#%+&="), "%23%25%2B%26%3D");
  EXPECT_EQ(percent_encode_component("AZaz09-._~"), "AZaz09-._~");
}

TEST(SessionUrl, BuildsTheHandOffAddressOnTheApiBase) {
  EXPECT_EQ(session_url("https://localhost:4443", "Ab0-._~", "/"),
            "https://localhost:4443/api/sso/session?ticket=Ab0-._~&next=%2F");
  EXPECT_EQ(session_url("https://localhost:4443", "a+b",
                        normalize_next_path("https://h/app/shop-store?standalone=1&sv=1")),
            "https://localhost:4443/api/sso/session?ticket=a%2Bb"
            "&next=%2Fapp%2Fshop-store%3Fstandalone%3D1%26sv%3D1");
}

}  // namespace
}  // namespace vq::signin
