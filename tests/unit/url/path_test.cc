// Dot-segment removal on its own, for callers that must resolve a path as the parser would yet
// keep its bytes: it has to agree with the parser's path state on every path the two share.

#include "platform/url/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.h"
#include "tests/unit/url/printable.h"

namespace {

using vq::url::remove_dot_segments;
using vq::url::testing_support::printable;

TEST(RemoveDotSegments, KeepsTheBytesOfWhatStays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/a/./b/../c", "/a/c"},
      {"/a/..", "/"},
      {"/a/.", "/a/"},
      {"/a/b/.%2E/%2e./c", "/c"},
      {"/a/%2E%2e", "/"},
      {"/../../a", "/a"},
      {"//a/../b", "//b"},
      {"/a/..%2e/.a/%2e%2e%2e", "/a/..%2e/.a/%2e%2e%2e"},
      // Tabs and newlines do not count in a dot segment, and stay in any other.
      {"/a/.\t./b", "/b"},
      {"/a/%2\ne/b", "/a/b"},
      {"/a\tb/x", "/a\tb/x"},
      // A backslash separates segments; each segment that stays keeps its own separator.
      {"/a\\b\\..\\c", "/a\\c"},
      {"/a\\..", "/"},
      {"\\a/b\\.", "\\a/b/"},
      // Nothing else is touched: no percent-encoding, no decoding.
      {"/a b/%41/\xff/..", "/a b/%41/"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(remove_dot_segments(path), expected) << printable(path);
  }
}

// Every path made of up to five tokens the parser writes as they are: with '\' read as
// '/', the result is the parser's.
TEST(RemoveDotSegments, AgreesWithTheParser) {
  const std::vector<std::string> tokens = {"/", "\\", ".", "..", "%2e", "%2E", "a", ""};
  std::vector<std::size_t> at(5, 0);
  while (true) {
    std::string path = "/";
    for (std::size_t k : at) path += tokens[k];
    std::string expected(remove_dot_segments(path));
    std::replace(expected.begin(), expected.end(), '\\', '/');
    const std::optional<vq::url::Url> url = vq::url::parse("http://h" + path);
    ASSERT_TRUE(url.has_value()) << path;
    ASSERT_EQ(url->pathname(), expected) << path;
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == tokens.size()) at[i++] = 0;
    if (i == at.size()) break;
  }
}

}  // namespace
