// libFuzzer target for vq::url::parse, under AddressSanitizer and UndefinedBehaviorSanitizer.
// Every input is parsed on its own and against a few bases; each result must parse back from
// its href to the same URL, component by component.
//
// Build and run (clang-14; not part of the CI build):
//   cmake -S tests/fuzz -B /tmp/build-fuzz -DCMAKE_CXX_COMPILER=clang++-14
//   cmake --build /tmp/build-fuzz -j8
//   mkdir -p /tmp/url-corpus && python3 -c "import json,hashlib,sys
//   for e in json.load(open(sys.argv[1])):
//     if isinstance(e, dict):
//       d = e['input'].encode('utf-8', 'replace')
//       open('/tmp/url-corpus/' + hashlib.sha1(d).hexdigest(), 'wb').write(d)" \
//     ../shared/testdata/whatwg-url/urltestdata.json
//   /tmp/build-fuzz/url_fuzz -dict=tests/fuzz/url.dict -max_total_time=300 /tmp/url-corpus

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"

namespace {

using vq::url::Url;

[[noreturn]] void fail(const char* what, std::string_view input, const Url& url) {
  std::fprintf(stderr, "%s\ninput: %.*s\nhref:  %s\n", what, static_cast<int>(input.size()),
               input.data(), url.href().c_str());
  std::abort();
}

void check(std::string_view input, const Url& url) {
  const std::optional<Url> again = vq::url::parse(url.href());
  if (!again) fail("href does not parse", input, url);
  if (again->href() != url.href()) fail("href does not parse to itself", input, again.value());
  if (again->protocol() != url.protocol() || again->username() != url.username() ||
      again->password() != url.password() || again->host() != url.host() ||
      again->hostname() != url.hostname() || again->port() != url.port() ||
      again->pathname() != url.pathname() || again->search() != url.search() ||
      again->hash() != url.hash() || again->origin() != url.origin() ||
      again->has_host() != url.has_host()) {
    fail("components change when the href is parsed again", input, url);
  }
  const std::string& href = url.href();
  if (href.compare(0, url.protocol().size(), url.protocol()) != 0) {
    fail("href does not start with the protocol", input, url);
  }
  if (!url.search().empty() && href.find(url.search()) == std::string::npos) {
    fail("search is not part of the href", input, url);
  }
}

const std::vector<Url>& bases() {
  static const std::vector<Url> list = [] {
    std::vector<Url> v;
    for (const char* s :
         {"http://user:pass@example.org:81/a/b/c?q#f", "file:///C:/dir/file", "file://host/share/x",
          "sc://h/p/q", "sc:/p/q", "sc:opaque?x", "about:blank"}) {
      std::optional<Url> u = vq::url::parse(s);
      if (!u) std::abort();
      v.push_back(std::move(*u));
    }
    return v;
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<Url> url = vq::url::parse(input);
  if (url) {
    check(input, *url);
    // The result as a base for the same input: relative resolution against odd bases.
    const std::optional<Url> self = vq::url::parse(input, &*url);
    if (self) check(input, *self);
  }
  for (const Url& base : bases()) {
    const std::optional<Url> resolved = vq::url::parse(input, &base);
    if (resolved) check(input, *resolved);
  }
  return 0;
}
