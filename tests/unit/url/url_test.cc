// Parser behaviour the public test file leaves out or only touches: file URLs, the input
// clean-up, opaque paths, ports, the serializer's "/." and origins, and inputs built to push
// the parser to its edges.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/url/url.h"
#include "tests/unit/url/printable.h"

namespace {

using vq::url::parse;
using vq::url::Url;
using vq::url::testing_support::printable;

struct HrefCase {
  const char* input;
  const char* base;  // nullptr: no base
  const char* href;  // nullptr: must fail
};

void PrintTo(const HrefCase& c, std::ostream* os) {
  *os << printable(c.input) << " against " << (c.base != nullptr ? printable(c.base) : "none");
}

std::optional<Url> parse_against(const HrefCase& c) {
  std::optional<Url> base;
  if (c.base != nullptr) {
    base = parse(c.base);
    if (!base) return std::nullopt;
  }
  return parse(c.input, base ? &*base : nullptr);
}

class HrefTable : public testing::TestWithParam<HrefCase> {};

TEST_P(HrefTable, ParsesToTheExpectedHref) {
  const HrefCase& c = GetParam();
  const std::optional<Url> url = parse_against(c);
  if (c.href == nullptr) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), c.href);
  const std::optional<Url> again = parse(url->href());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->href(), url->href());
}

// The test file holds no file URL at all; these follow the parser's file states.
INSTANTIATE_TEST_SUITE_P(
    FileUrls, HrefTable,
    testing::Values(
        HrefCase{"file:///foo/bar.txt", nullptr, "file:///foo/bar.txt"},
        HrefCase{"file:", nullptr, "file:///"}, HrefCase{"file:?q=v", nullptr, "file:///?q=v"},
        HrefCase{"file:#frag", nullptr, "file:///#frag"},
        HrefCase{"file://test", nullptr, "file://test/"},
        HrefCase{"FILE://Test.COM/x", nullptr, "file://test.com/x"},
        HrefCase{"file://localhost", nullptr, "file:///"},
        HrefCase{"file://LOCALHOST/test", nullptr, "file:///test"},
        HrefCase{"file://localhost//a//../..//", nullptr, "file://///"},
        HrefCase{"file:\\\\//", nullptr, "file:////"}, HrefCase{"file:.//p", nullptr, "file:////p"},
        HrefCase{"file:/.//p", nullptr, "file:////p"},
        HrefCase{"file:..", "http://www.example.com/test", "file:///"},
        HrefCase{"file:a", "http://www.example.com/test", "file:///a"},
        HrefCase{"file://example:1/", nullptr, nullptr},
        HrefCase{"file://[1::8]/x", nullptr, "file://[1::8]/x"},
        HrefCase{"file://0x7f.1/x", nullptr, "file://127.0.0.1/x"},
        HrefCase{"file://%43%7C/", nullptr, nullptr},
        // Windows drive letters: "|" becomes ":" and ".." never climbs above the drive.
        HrefCase{"file:c:\\foo\\bar.html", "file:///tmp/mock/path", "file:///c:/foo/bar.html"},
        HrefCase{"  File:c|////foo\\bar.html", "file:///tmp/mock/path",
                 "file:///c:////foo/bar.html"},
        HrefCase{"C|/foo/bar", "file:///tmp/mock/path", "file:///C:/foo/bar"},
        HrefCase{"/C|\\foo\\bar", "file:///tmp/mock/path", "file:///C:/foo/bar"},
        HrefCase{"//C|/foo/bar", "file:///tmp/mock/path", "file:///C:/foo/bar"},
        HrefCase{"file://C|/x/../..", nullptr, "file:///C:/"},
        HrefCase{"file:///C:/../..", nullptr, "file:///C:/"},
        HrefCase{"file:///C%3A/", nullptr, "file:///C%3A/"},
        HrefCase{"/", "file:///C:/a/b", "file:///C:/"},
        HrefCase{"/x", "file:///C:/a/b", "file:///C:/x"},
        HrefCase{"/D:/x", "file:///C:/a/b", "file:///D:/x"},
        HrefCase{"..", "file:///C:/a", "file:///C:/"},
        HrefCase{"/c:/foo/bar", "file://host/path", "file://host/c:/foo/bar"},
        HrefCase{"C|", "file://host/dir/file", "file://host/C:"},
        HrefCase{"C|#f", "file://host/dir/file", "file://host/C:#f"},
        // Relative references against a file base.
        HrefCase{"//server/file", "file:///tmp/mock/path", "file://server/file"},
        HrefCase{"\\\\server\\file", "file:///tmp/mock/path", "file://server/file"},
        HrefCase{"/\\server/file", "file:///tmp/mock/path", "file://server/file"},
        HrefCase{"//", "file:///tmp/mock/path", "file:///"},
        HrefCase{"///test", "file:///tmp/mock/path", "file:///test"},
        HrefCase{"test", "file:///tmp/mock/path", "file:///tmp/mock/test"},
        HrefCase{"file:test", "file:///tmp/mock/path", "file:///tmp/mock/test"},
        HrefCase{"?x", "file://h/a/b?q#f", "file://h/a/b?x"},
        HrefCase{"#x", "file://h/a/b?q#f", "file://h/a/b?q#x"},
        HrefCase{"", "file://h/a/b?q#f", "file://h/a/b?q"}));

INSTANTIATE_TEST_SUITE_P(
    InputCleanup, HrefTable,
    testing::Values(
        // Leading and trailing C0 controls and spaces go; tab, LF and CR go everywhere.
        HrefCase{"\x01 \thttps://a.test/x \x1f", nullptr, "https://a.test/x"},
        HrefCase{"ht\ttp\n://a\r.test/p\ta?q\n#f\r", nullptr, "http://a.test/pa?q#f"},
        // Bytes that are not UTF-8 read as U+FFFD, one per maximal invalid subpart.
        HrefCase{"http://a.test/\xff", nullptr, "http://a.test/%EF%BF%BD"},
        HrefCase{"http://a.test/\xe2\x82", nullptr, "http://a.test/%EF%BF%BD"},
        HrefCase{"http://a.test/\xed\xa0\x80", nullptr,
                 "http://a.test/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        HrefCase{"http://a.test/\xf0\x9f\x92\xa9", nullptr, "http://a.test/%F0%9F%92%A9"},
        // The decoding comes before tab removal: a tab splits a sequence for good.
        HrefCase{"http://a.test/\xc3\t\xa9", nullptr, "http://a.test/%EF%BF%BD%EF%BF%BD"},
        HrefCase{"http://\xc3\t\xa9.test/", nullptr, nullptr},
        HrefCase{"http://\xff.test/", nullptr, nullptr}));

// Tab and newline are removed before parsing, yet read where they stand: each state that can
// meet one must give what the input without them gives.
INSTANTIATE_TEST_SUITE_P(
    TabsAndNewlinesInEachState, HrefTable,
    testing::Values(HrefCase{"http:/\t/a.test/", nullptr, "http://a.test/"},
                    HrefCase{"http://u\t:p@a.test/", nullptr, "http://u:p@a.test/"},
                    HrefCase{"http://a.test:8\t1/", nullptr, "http://a.test:81/"},
                    HrefCase{"C\t|/x", "file:///tmp/mock/path", "file:///C:/x"},
                    HrefCase{"file://h\tost/x", nullptr, "file://host/x"},
                    HrefCase{"sc://h\to/", nullptr, "sc://ho/"},
                    HrefCase{"sc:a\tb", nullptr, "sc:ab"},
                    HrefCase{"sc:a \t?b", nullptr, "sc:a%20?b"},
                    HrefCase{"http://a.test/?a\tb#c\td", nullptr, "http://a.test/?ab#cd"}));

// Bytes that are not UTF-8 read as U+FFFD in every component, and before a host is
// percent-decoded: "\xC3%80" must not turn into the "À" that "%C3%80" is.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8InEachComponent, HrefTable,
    testing::Values(HrefCase{"http://\xff@a.test/", nullptr, "http://%EF%BF%BD@a.test/"},
                    HrefCase{"http://a.test/?\xff", nullptr, "http://a.test/?%EF%BF%BD"},
                    HrefCase{"http://a.test/#\xff", nullptr, "http://a.test/#%EF%BF%BD"},
                    HrefCase{"sc://\xff/", nullptr, "sc://%EF%BF%BD/"},
                    HrefCase{"sc:\xff", nullptr, "sc:%EF%BF%BD"},
                    HrefCase{"sc://\xc3\xa9/", nullptr, "sc://%C3%A9/"},
                    HrefCase{"http://ex%c3%80.test/", nullptr, "http://xn--ex-kia.test/"},
                    HrefCase{"http://ex\xc3%80.test/", nullptr, nullptr},
                    HrefCase{"file://ex\xc3%80/", nullptr, nullptr}));

// The authority is read once: what looked like a host or a port turns into credentials when
// an '@' follows, and only the part after the last '@' is held to the host and port rules.
INSTANTIATE_TEST_SUITE_P(
    Credentials, HrefTable,
    testing::Values(
        HrefCase{"http://a<b@c/", nullptr, "http://a%3Cb@c/"},
        HrefCase{"http://U@EX.com", nullptr, "http://U@ex.com/"},
        HrefCase{"http://a@b@c/", nullptr, "http://a%40b@c/"},
        HrefCase{"http://a:b@c:d@e/", nullptr, "http://a:b%40c%3Ad@e/"},
        HrefCase{"http://[::1]@h/", nullptr, "http://%5B:%3A1%5D@h/"},
        HrefCase{"http://h:8x@i/", nullptr, "http://h:8x@i/"},
        HrefCase{"http://u:80@h/", nullptr, "http://u:80@h/"},
        HrefCase{"http://@h/", nullptr, "http://h/"}, HrefCase{"http://:@h/", nullptr, "http://h/"},
        HrefCase{"http://u:@h/", nullptr, "http://u@h/"},
        HrefCase{"http://:p@h/", nullptr, "http://:p@h/"},
        HrefCase{"http://u@0x7f.1/", nullptr, "http://u@127.0.0.1/"},
        HrefCase{"http://u@1.2.3.4.5/", nullptr, nullptr}, HrefCase{"http://a@/", nullptr, nullptr},
        HrefCase{"http://a@:80/", nullptr, nullptr}, HrefCase{"http://h:8x/", nullptr, nullptr}));

// Hosts the authority scan copies itself and those it hands to the full host parser.
INSTANTIATE_TEST_SUITE_P(
    HostsAsScanned, HrefTable,
    testing::Values(HrefCase{"http://axn--b.test/", nullptr, "http://axn--b.test/"},
                    HrefCase{"http://xn--a.test/", nullptr, nullptr},
                    HrefCase{"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
                    HrefCase{"http://foo.0x/", nullptr, nullptr},
                    HrefCase{"http://a\x01"
                             "b/",
                             nullptr, nullptr},
                    HrefCase{"sc://a\x01"
                             "b/",
                             nullptr, "sc://a%01b/"},
                    HrefCase{"sc://a%b/", nullptr, "sc://a%b/"},
                    HrefCase{"sc://a b/", nullptr, nullptr},
                    HrefCase{"sc://[::1]:8/", nullptr, "sc://[::1]:8/"},
                    HrefCase{"http://a.test:99999999999/", nullptr, nullptr},
                    HrefCase{"http://a.test:00000000080/", nullptr, "http://a.test/"}));

INSTANTIATE_TEST_SUITE_P(
    OpaqueAndNonSpecial, HrefTable,
    testing::Values(
        HrefCase{"javascript:alert(1)", nullptr, "javascript:alert(1)"},
        HrefCase{"mailto:Someone@Example.com", nullptr, "mailto:Someone@Example.com"},
        // A space just before "?" or "#" in an opaque path would be trimmed off a reparse.
        HrefCase{"sc:a b", nullptr, "sc:a b"}, HrefCase{"sc:a #b", nullptr, "sc:a%20#b"},
        HrefCase{"sc:a ?b", nullptr, "sc:a%20?b"},
        HrefCase{"sc:\x01\x7f\xc3\xa9", nullptr, "sc:%01%7F%C3%A9"},
        HrefCase{"#f", "sc:opaque?q", "sc:opaque?q#f"}, HrefCase{"?q", "sc:opaque", nullptr},
        HrefCase{"sc://H%4Fst:8080/a\\b", nullptr, "sc://H%4Fst:8080/a\\b"},
        HrefCase{"sc://:8080/", nullptr, nullptr},
        HrefCase{"sc://a@b@c/", nullptr, "sc://a%40b@c/"},
        HrefCase{"sc:/.//x", nullptr, "sc:/.//x"}, HrefCase{"sc:/a/%2e%2E//x", nullptr, "sc:/.//x"},
        HrefCase{"sc://h/a/%2e%2E//x", nullptr, "sc://h//x"}));

INSTANTIATE_TEST_SUITE_P(
    PortsAndPaths, HrefTable,
    testing::Values(HrefCase{"http://a.test:65535/", nullptr, "http://a.test:65535/"},
                    HrefCase{"http://a.test:65536/", nullptr, nullptr},
                    HrefCase{"https://a.test:0443/", nullptr, "https://a.test/"},
                    HrefCase{"wss://a.test:443/", nullptr, "wss://a.test/"},
                    HrefCase{"ftp://a.test:21/", nullptr, "ftp://a.test/"},
                    HrefCase{"sc://a.test:80/", nullptr, "sc://a.test:80/"},
                    HrefCase{"http://a.test:/", nullptr, "http://a.test/"},
                    HrefCase{"http://a.test:1a/", nullptr, nullptr},
                    HrefCase{"http://a.test/a/b/%2E%2e/c/%2e/", nullptr, "http://a.test/a/c/"},
                    HrefCase{"http://a.test/a/..%2f/b", nullptr, "http://a.test/a/..%2f/b"},
                    HrefCase{"http://a.test/../../..", nullptr, "http://a.test/"},
                    HrefCase{"http://a.test?x", nullptr, "http://a.test/?x"},
                    HrefCase{"http://a.test#x", nullptr, "http://a.test/#x"},
                    HrefCase{"../../x?y#z", "http://a.test/1/2/3", "http://a.test/x?y#z"},
                    HrefCase{"//b.test", "https://u:p@a.test:8/x", "https://b.test/"},
                    HrefCase{"?", "https://u:p@a.test:8/x?q#f", "https://u:p@a.test:8/x?"}));

TEST(Url, ComponentsAreViewsOfTheHref) {
  const std::optional<Url> url =
      parse("HTTPS://us%65r:pa:ss@Sub.Example.COM:8443/a%2Fb/c?x=1&y#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://us%65r:pa%3Ass@sub.example.com:8443/a%2Fb/c?x=1&y#frag");
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "us%65r");
  EXPECT_EQ(url->password(), "pa%3Ass");
  EXPECT_EQ(url->host(), "sub.example.com:8443");
  EXPECT_EQ(url->hostname(), "sub.example.com");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->pathname(), "/a%2Fb/c");
  EXPECT_EQ(url->search(), "?x=1&y");
  EXPECT_EQ(url->hash(), "#frag");
  EXPECT_EQ(url->origin(), "https://sub.example.com:8443");
  EXPECT_TRUE(url->has_host());
}

TEST(Url, EmptyQueryAndFragmentReadAsEmptyButStayInTheHref) {
  const std::optional<Url> url = parse("http://a.test/p?#");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://a.test/p?#");
  EXPECT_EQ(url->search(), "");
  EXPECT_EQ(url->hash(), "");
  EXPECT_EQ(url->pathname(), "/p");
}

TEST(Url, HostPresenceFollowsTheAuthority) {
  EXPECT_TRUE(parse("sc://")->has_host());
  EXPECT_EQ(parse("sc://")->hostname(), "");
  EXPECT_TRUE(parse("file:///x")->has_host());
  EXPECT_FALSE(parse("sc:/x")->has_host());
  EXPECT_FALSE(parse("about:blank")->has_host());
  EXPECT_EQ(parse("about:blank")->host(), "");
}

TEST(Url, PathnameLeavesOutTheDotThatGuardsAnEmptyFirstSegment) {
  const std::optional<Url> url = parse("sc:/..//p?q#f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "sc:/.//p?q#f");
  EXPECT_EQ(url->pathname(), "//p");
  EXPECT_EQ(url->search(), "?q");
  EXPECT_EQ(url->hash(), "#f");
  // Resolving against it keeps the guard where it is still needed.
  const std::optional<Url> child = parse("x", &*url);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->href(), "sc:/.//x");
}

struct OriginCase {
  const char* input;
  const char* origin;
};

void PrintTo(const OriginCase& c, std::ostream* os) { *os << printable(c.input); }

class Origins : public testing::TestWithParam<OriginCase> {};

TEST_P(Origins, SerializeAsTheStandardSays) {
  const std::optional<Url> url = parse(GetParam().input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->origin(), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Url, Origins,
    testing::Values(OriginCase{"https://u:p@A.test:443/x?y#z", "https://a.test"},
                    OriginCase{"http://a.test:8080/", "http://a.test:8080"},
                    OriginCase{"ws://a.test:80/", "ws://a.test"},
                    OriginCase{"wss://[::1]:444/", "wss://[::1]:444"},
                    OriginCase{"ftp://a.test/", "ftp://a.test"},
                    OriginCase{"file:///etc/passwd", "null"}, OriginCase{"sc://a.test/", "null"},
                    OriginCase{"javascript:alert(1)", "null"},
                    OriginCase{"data:text/html,x", "null"},
                    OriginCase{"blob:https://a.test:443/uuid", "https://a.test"},
                    OriginCase{"blob:http://a.test:81/uuid", "http://a.test:81"},
                    OriginCase{"blob:ftp://a.test/uuid", "null"},
                    OriginCase{"blob:blob:https://a.test/uuid", "null"},
                    OriginCase{"blob:uuid", "null"}));

TEST(Url, DefaultConstructedUrlIsEmptyAndNoBase) {
  const Url empty;
  EXPECT_EQ(empty.href(), "");
  EXPECT_EQ(empty.protocol(), "");
  EXPECT_EQ(empty.host(), "");
  EXPECT_EQ(empty.pathname(), "");
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.origin(), "null");
  EXPECT_FALSE(empty.has_host());
  EXPECT_FALSE(parse("x", &empty).has_value());
  EXPECT_FALSE(parse("#x", &empty).has_value());
}

TEST(Url, BaseWithOpaquePathOnlyTakesAFragment) {
  const std::optional<Url> base = parse("data:text/plain,hi");
  ASSERT_TRUE(base.has_value());
  EXPECT_FALSE(parse("x", &*base).has_value());
  EXPECT_FALSE(parse("/x", &*base).has_value());
  EXPECT_EQ(parse("#x", &*base)->href(), "data:text/plain,hi#x");
  EXPECT_EQ(parse("https://a.test/", &*base)->href(), "https://a.test/");
}

// Inputs shaped to reach limits: long runs, deep "..", many labels, huge numbers. They must
// parse or fail cleanly (the fuzz target hunts for the rest under the sanitizers).
TEST(Url, ExtremeInputsParseOrFailCleanly) {
  std::string deep = "http://a.test/";
  for (int i = 0; i < 5000; ++i) deep += "../";
  EXPECT_EQ(parse(deep)->href(), "http://a.test/");

  std::string segments = "sc:";
  for (int i = 0; i < 5000; ++i) segments += "/";
  EXPECT_EQ(parse(segments)->href(), segments);

  std::string labels = "http://";
  for (int i = 0; i < 2000; ++i) labels += "a.";
  EXPECT_EQ(parse(labels)->hostname(), labels.substr(7));

  EXPECT_FALSE(parse("http://a.test:" + std::string(10000, '9') + "/").has_value());
  EXPECT_EQ(parse("http://a.test:" + std::string(10000, '0') + "80/")->href(), "http://a.test/");
  EXPECT_FALSE(parse("http://" + std::string(10000, '9')).has_value());
  EXPECT_FALSE(parse("http://0x" + std::string(10000, 'f')).has_value());
  EXPECT_EQ(parse("http://0x" + std::string(10000, '0') + "1")->hostname(), "0.0.0.1");
  EXPECT_FALSE(parse("http://[" + std::string(10000, ':') + "]").has_value());

  std::string long_label = "https://" + std::string(300, 'x') + "\xc3\xa9.test/";
  const std::optional<Url> idn = parse(long_label);  // no DNS length limit
  ASSERT_TRUE(idn.has_value());
  EXPECT_EQ(idn->hostname().substr(0, 4), "xn--");

  EXPECT_FALSE(parse("").has_value());
  EXPECT_FALSE(parse(std::string(1000, ' ')).has_value());
  EXPECT_FALSE(parse(std::string_view("\0", 1)).has_value());
  EXPECT_EQ(parse(std::string_view("sc:\0", 4))->href(), "sc:");  // trailing C0 trimmed
  EXPECT_EQ(parse(std::string_view("sc:\0x", 5))->href(), "sc:%00x");
}

}  // namespace
