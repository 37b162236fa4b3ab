// Runs every case of the URL Standard's public test file against vq::url::parse. A case that
// fails and is listed in known_failures.txt (with its reason) is reported but tolerated; any
// other failure, a listed case that now passes, or a listed case missing from the file fails.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/url/url.h"
#include "tests/unit/url/urltestdata.h"

namespace {

using nlohmann::json;
using vq::url::Url;

using vq::url::testdata::Case;
using vq::url::testdata::load;
using vq::url::testdata::read_file;
using vq::url::testdata::replace_lone_surrogates;

using CaseKey = std::pair<std::string, std::string>;  // input, base ("null" for none)

CaseKey key_of(const Case& c) { return {c.input, c.base.value_or("null")}; }

std::string describe(const CaseKey& k) { return json(k.first).dump() + " against " + k.second; }

// Each line of the known-failures file is a JSON array: [input, base or null, reason].
std::map<CaseKey, std::string> load_known_failures() {
  std::map<CaseKey, std::string> known;
  // An unreadable file gives empty text and so an empty map; every failing case then counts as
  // unlisted.
  std::istringstream lines(read_file(VQ_URL_KNOWN_FAILURES));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // With exceptions off, bad JSON yields a discarded value, which is not an array, so the check
    // below reports it and reading goes on.
    const json entry = json::parse(line, nullptr, false);
    if (!entry.is_array() || entry.size() != 3) {
      ADD_FAILURE() << "malformed known-failures line: " << line;
      continue;
    }
    const std::string base = entry[1].is_string() ? entry[1].get<std::string>() : "null";
    // If two lines have the same input and base, the later reason replaces the earlier one.
    known[{entry[0].get<std::string>(), base}] = entry[2].get<std::string>();
  }
  return known;
}

// Returns "" when the case passes, else what differs.
std::string check(const Case& c) {
  std::optional<Url> base;
  if (c.base) {
    base = vq::url::parse(*c.base);
    // An unparsable base passes only when the case expects failure; a case without a "failure"
    // field counts as expecting success.
    if (!base) return c.expected.value("failure", false) ? "" : "the base does not parse";
  }
  // The pointer refers to the local optional, which outlives the call; null means the input must
  // parse on its own.
  const std::optional<Url> url = vq::url::parse(c.input, base ? &*base : nullptr);
  if (c.expected.value("failure", false)) {
    return url ? "parsed as " + url->href() + ", expected failure" : "";
  }
  if (!url) return "failed to parse, expected " + c.expected.at("href").get<std::string>();

  std::string problems;
  auto expect = [&](const char* field, std::string_view actual) {
    // A field the case leaves out is not compared.
    if (!c.expected.contains(field)) return;
    const std::string want = c.expected.at(field).get<std::string>();
    if (actual != want) {
      // Differences are gathered rather than returned at the first, so one run shows every wrong
      // field. Dumping as JSON quotes the values and makes control characters visible.
      problems += std::string(field) + ": got " + json(std::string(actual)).dump() + ", expected " +
                  json(want).dump() + "; ";
    }
  };
  // "searchParams" is the URLSearchParams view, which this parser does not offer.
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", url->username());
  expect("password", url->password());
  expect("host", url->host());
  expect("hostname", url->hostname());
  expect("port", url->port());
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  expect("origin", url->origin());

  // No base is passed here: a serialized URL must stand alone and serialize to the same text
  // again.
  const std::optional<Url> again = vq::url::parse(url->href());
  if (!again || again->href() != url->href()) {
    problems += "its href does not parse back to itself; ";
  }
  return problems;
}

TEST(UrlTestData, EveryCaseMatchesTheStandard) {
  const std::vector<Case> cases = load(VQ_URL_TESTDATA);
  // load returns an empty list for an unreadable or malformed file; without this stop the loop
  // would check nothing.
  ASSERT_FALSE(cases.empty()) << "no cases read from " << VQ_URL_TESTDATA;
  std::map<CaseKey, std::string> known = load_known_failures();

  int passed = 0, tolerated = 0;
  for (const Case& c : cases) {
    const std::string problem = check(c);
    const auto listed = known.find(key_of(c));
    if (problem.empty()) {
      ++passed;
      if (listed != known.end()) {
        ADD_FAILURE() << "listed as a known failure but passes: " << describe(key_of(c));
      }
    } else if (listed == known.end()) {
      ADD_FAILURE() << describe(key_of(c)) << ": " << problem;
    } else {
      ++tolerated;
      std::printf("known failure %s: %s (%s)\n", describe(key_of(c)).c_str(), problem.c_str(),
                  listed->second.c_str());
    }
    // Erasing comes last because the branches above still read the entry through listed. Each
    // listing therefore covers one case, and what remains after the loop matched none.
    if (listed != known.end()) known.erase(listed);
  }
  for (const auto& [key, reason] : known) {
    ADD_FAILURE() << "known failure not in the test file: " << describe(key);
  }
  std::printf("urltestdata.json: %d of %zu cases pass, %d known failures\n", passed, cases.size(),
              tolerated);
}

TEST(UrlTestData, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(replace_lone_surrogates(R"("a\uD800b")"), R"("a\uFFFDb")");
  // Low before high is not a pair, so each half is replaced separately.
  EXPECT_EQ(replace_lone_surrogates(R"("\uDFFF\uD800")"), R"("\uFFFD\uFFFD")");
  EXPECT_EQ(replace_lone_surrogates(R"("\uD83D\uDCA9")"), R"("\uD83D\uDCA9")");
  // The escaped backslash is copied as a two-character unit, which leaves uD800 as plain text
  // rather than an escape.
  EXPECT_EQ(replace_lone_surrogates(R"("\\uD800")"), R"("\\uD800")");
}

}  // namespace
