/*
 * Runs parse_semver over tables of accepted and refused texts. Accepted ones must give the exact
 * numbers and the pre-release and build parts without their "-" and "+" marks; refused ones must
 * give an error.
 */
#include "manifest/app/semver.h"

#include <gtest/gtest.h>

namespace {

using vq::manifest::parse_semver;
using vq::shell::SemVer;

TEST(SemVer, ParsesCoreAndOptionalParts) {
  // Only the first hyphen separates the pre-release, so "0.x-y" keeps its own. The last case is
  // the largest 64-bit unsigned number.
  const std::pair<const char*, SemVer> cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.2.3-rc.1", {1, 2, 3, "rc.1", ""}},
      {"1.2.3-0.x-y", {1, 2, 3, "0.x-y", ""}},
      {"1.2.3+build.007", {1, 2, 3, "", "build.007"}},  // build metadata may have leading zeros
      {"1.2.3-beta+exp.sha-5114f85", {1, 2, 3, "beta", "exp.sha-5114f85"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_semver(text);
    // The message is evaluated only on failure, so error() is not called on a successful result.
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, expected) << text;
  }
}

TEST(SemVer, RejectsMalformedVersions) {
  // 18446744073709551616 is one above the largest 64-bit value and must be refused, not wrapped to
  // 0.
  for (const char* text : {"",
                           "1",
                           "1.0",
                           "1.0.0.0",
                           "01.0.0",
                           "1.00.0",
                           "1.0.0-",
                           "1.0.0+",
                           "1.0.0-rc..1",
                           "1.0.0-01",
                           "1.0.0-rc_1",
                           "1.0.0+b!",
                           "v1.0.0",
                           " 1.0.0",
                           "1.0.0 ",
                           "1..0",
                           "1.0.x",
                           "-1.0.0",
                           "18446744073709551616.0.0",
                           "1.0.0-+b"}) {
    // The quotes make the empty text and stray spaces visible.
    EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
