// Hosts, where a disagreement with the web engine becomes a security hole: the access checks
// compare hostnames, so every spelling that the engine reads as some host must read as that
// same host here, and every spelling it refuses must be refused.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/url/url.h"
#include "tests/unit/url/printable.h"

namespace {

using vq::url::parse;
using vq::url::Url;
using vq::url::testing_support::printable;

struct HostCase {
  const char* input;
  const char* hostname;  // nullptr: the URL must fail to parse
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << printable(c.input); }

class Hosts : public testing::TestWithParam<HostCase> {};

TEST_P(Hosts, ReadAsTheEngineReadsThem) {
  const HostCase& c = GetParam();
  const std::optional<Url> url = parse(c.input);
  if (c.hostname == nullptr) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->hostname(), c.hostname);
}

INSTANTIATE_TEST_SUITE_P(
    Ipv4, Hosts,
    testing::Values(
        HostCase{"http://127.0.0.1/", "127.0.0.1"}, HostCase{"http://2130706433/", "127.0.0.1"},
        HostCase{"http://0x7f000001/", "127.0.0.1"}, HostCase{"http://0X7F.1/", "127.0.0.1"},
        HostCase{"http://017700000001/", "127.0.0.1"}, HostCase{"http://0177.0.0.01/", "127.0.0.1"},
        HostCase{"http://127.1/", "127.0.0.1"}, HostCase{"http://127.0.1/", "127.0.0.1"},
        HostCase{"http://1.65536/", "1.1.0.0"}, HostCase{"http://1.16777216/", nullptr},
        HostCase{"http://1.2.65536/", nullptr}, HostCase{"http://0x/", "0.0.0.0"},
        HostCase{"http://00/", "0.0.0.0"}, HostCase{"http://127.0.0.1./", "127.0.0.1"},
        HostCase{"http://127.0.0.1../", "127.0.0.1.."},
        HostCase{"http://%31%32%37.0.0.1/", "127.0.0.1"},
        HostCase{"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/", "127.0.0.1"},
        HostCase{"http://127.0.0.1%2e/", "127.0.0.1"},
        HostCase{"http://255.255.255.255/", "255.255.255.255"},
        HostCase{"http://255.255.255.256/", nullptr},
        HostCase{"http://4294967295/", "255.255.255.255"}, HostCase{"http://4294967296/", nullptr},
        HostCase{"http://08/", nullptr}, HostCase{"http://0x1g/", "0x1g"},
        HostCase{"http://1.2.3.0x1g/", "1.2.3.0x1g"}, HostCase{"http://a.1/", nullptr},
        HostCase{"http://1.a/", "1.a"},
        // Only special schemes have IPv4 hosts.
        HostCase{"sc://0x7f.1/", "0x7f.1"}));

INSTANTIATE_TEST_SUITE_P(
    Ipv6, Hosts,
    testing::Values(
        HostCase{"http://[::1]/", "[::1]"}, HostCase{"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        HostCase{"http://[::]/", "[::]"}, HostCase{"http://[1::]/", "[1::]"},
        HostCase{"http://[ABCD::EF]/", "[abcd::ef]"},
        HostCase{"http://[0:0:1:0:0:0:1:0]/", "[0:0:1::1:0]"},
        HostCase{"http://[1:0:0:1:0:0:1:1]/", "[1::1:0:0:1:1]"},
        HostCase{"http://[1:2:3:4:5:6:7:0]/", "[1:2:3:4:5:6:7:0]"},
        HostCase{"http://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]"},
        HostCase{"http://[::1.2.3.4]/", "[::102:304]"},
        HostCase{"http://[1:2:3:4:5:6:1.2.3.4]/", "[1:2:3:4:5:6:102:304]"},
        HostCase{"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr},
        HostCase{"http://[::01.2.3.4]/", nullptr}, HostCase{"http://[::1.2.3.256]/", nullptr},
        HostCase{"http://[00001::]/", nullptr}, HostCase{"http://[1:::2]/", nullptr},
        HostCase{"http://[:1]/", nullptr}, HostCase{"http://[1:]/", nullptr},
        HostCase{"http://[1:2:3:4:5:6:7:8:9]/", nullptr}, HostCase{"http://[::1]x/", nullptr},
        HostCase{"http://[::1/", nullptr}, HostCase{"http://[%3A%3A1]/", nullptr},
        HostCase{"sc://[::1]:99/", "[::1]"}, HostCase{"sc://[::1/", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Domains, Hosts,
    testing::Values(
        HostCase{"https://App.Varqo.IR/", "app.varqo.ir"},
        HostCase{"https://app.varqo.ir./", "app.varqo.ir."},
        // Full-width letters, the ideographic full stop and percent-escaped UTF-8
        // are folded by IDNA into the plain name.
        HostCase{"https://\xef\xbd\x81pp.varqo.ir/", "app.varqo.ir"},
        HostCase{"https://app\xe3\x80\x82varqo.ir/", "app.varqo.ir"},
        HostCase{"https://app%E3%80%82varqo.ir/", "app.varqo.ir"},
        HostCase{"https://%61pp.varqo.ir/", "app.varqo.ir"},
        HostCase{"https://app.varqo.ir%E3%80%82evil.test/", "app.varqo.ir.evil.test"},
        HostCase{"https://b\xc3\xbc\x63her.test/", "xn--bcher-kva.test"},
        HostCase{"https://XN--BCHER-KVA.test/", "xn--bcher-kva.test"},
        HostCase{"https://xn--bcher-kva.test/", "xn--bcher-kva.test"},
        HostCase{"https://xn--a.test/", nullptr},
        HostCase{"https://\xe2\x98\x83.test/", "xn--n3h.test"},
        HostCase{"https://-x-.test/", "-x-.test"}, HostCase{"https://ab--cd.test/", "ab--cd.test"},
        HostCase{"https://a_b.test/", "a_b.test"},
        HostCase{"https://a\xe2\x80\x8d.test/", nullptr},  // joiner out of context
        HostCase{"https://1\xd7\x90.test/", nullptr},      // fails the bidi rule
        HostCase{"https://\xc2\xad/", nullptr},            // maps to nothing
        HostCase{"https://a%00.test/", nullptr}, HostCase{"https://a%25.test/", nullptr},
        HostCase{"https://a%2F.test/", nullptr}, HostCase{"https://a%3A1.test/", nullptr},
        HostCase{"https://a%40b.test/", nullptr}, HostCase{"https://a%5C.test/", nullptr},
        HostCase{"https://a%C0%AF.test/", nullptr},  // overlong '/'
        HostCase{"https://a b.test/", nullptr},
        HostCase{"https://a\xc2\xa0"
                 "b.test/",
                 nullptr},
        // Hosts of other schemes are kept as written, percent-encoded.
        HostCase{"sc://A\xc3\xa9%41.test/", "A%C3%A9%41.test"}, HostCase{"sc://a%2Fb/", "a%2Fb"},
        HostCase{"sc://a b/", nullptr}));

// Where the host ends: the pieces an attacker would use to make a checker and the engine see
// different hosts in one address.
INSTANTIATE_TEST_SUITE_P(
    Authority, Hosts,
    testing::Values(HostCase{"https://app.varqo.ir@evil.test/", "evil.test"},
                    HostCase{"https://evil.test\\@app.varqo.ir/", "evil.test"},
                    HostCase{"https://evil.test\\.app.varqo.ir/", "evil.test"},
                    HostCase{"https://evil.test#@app.varqo.ir/", "evil.test"},
                    HostCase{"https://evil.test?@app.varqo.ir/", "evil.test"},
                    HostCase{"https://a@b@evil.test/", "evil.test"},
                    HostCase{"https://app.varqo.ir:443@evil.test/", "evil.test"},
                    HostCase{"https://app.varqo.ir%40evil.test/", nullptr},
                    HostCase{"https:app.varqo.ir/", "app.varqo.ir"},
                    HostCase{"https:/\\/\\app.varqo.ir/", "app.varqo.ir"},
                    HostCase{"https:\\\\app.varqo.ir/", "app.varqo.ir"},
                    HostCase{"  HTTPS://APP.varqo.ir  ", "app.varqo.ir"},
                    HostCase{"https://app.var\tqo.ir/", "app.varqo.ir"},
                    HostCase{"https://app.varqo.ir:8443/", "app.varqo.ir"},
                    HostCase{"https://@app.varqo.ir/", "app.varqo.ir"},
                    HostCase{"https://user@/", nullptr}, HostCase{"https:///", nullptr},
                    HostCase{"sc://evil.test\\@app.varqo.ir/", "app.varqo.ir"}));

TEST(Hosts, RelativeReferencesKeepOrReplaceTheBaseHost) {
  const std::optional<Url> base = parse("https://app.varqo.ir/panel/index.html");
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(parse("/x", &*base)->hostname(), "app.varqo.ir");
  EXPECT_EQ(parse("x/../../..", &*base)->hostname(), "app.varqo.ir");
  EXPECT_EQ(parse("//evil.test/x", &*base)->hostname(), "evil.test");
  EXPECT_EQ(parse("\\\\evil.test/x", &*base)->hostname(), "evil.test");
  EXPECT_EQ(parse("/\\evil.test/x", &*base)->hostname(), "evil.test");
  EXPECT_EQ(parse("https:evil.test", &*base)->href(), "https://app.varqo.ir/panel/evil.test");
  EXPECT_EQ(parse("http:evil.test", &*base)->hostname(), "evil.test");
}

}  // namespace
