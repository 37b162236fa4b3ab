// The production build's table: here the platform host lies under the makers' domain, so the
// sub-host pattern and the bare domain can be told apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/permissions/permissions.h"
#include "tests/unit/acl/matched.h"

namespace vq::shell {
namespace {

using testing::positions;
using Matched = std::optional<std::vector<int>>;
constexpr int kLocal = 0, kPlatform = 1, kSecond = 2, kAnySubHost = 3;
const Matched kRefused = std::nullopt;

struct OriginCase {
  const char* window;
  bool local;
  const char* url;
  Matched matched;
};

TEST(ProductionTable, PatternsCarryTheProductionHosts) {
  const Permissions permissions = manifest::build_permissions();
  const std::vector<AccessEntry>& entries = permissions.allow.allowed.at("varqo_open_window");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].remote->text(), "https://app.varqo.ir");
  EXPECT_EQ(entries[2].remote->text(), "https://xelva.varqo.ir");
  EXPECT_EQ(entries[3].remote->text(), "https://*.varqo.ir");
}

TEST(ProductionTable, PageOriginsAndWindows) {
  const Permissions permissions = manifest::build_permissions();
  const AllowTable& table = permissions.allow;
  const OriginCase cases[] = {
      {"main", false, "https://app.varqo.ir/panel", std::vector{kPlatform, kAnySubHost}},
      {"private-x", false, "https://app.varqo.ir/", std::vector{kPlatform, kAnySubHost}},
      {"main", false, "https://xelva.varqo.ir/", std::vector{kSecond, kAnySubHost}},
      {"main", false, "https://deep.shop.varqo.ir/", std::vector{kAnySubHost}},
      {"main", true, "vqapp://localhost/index.html", std::vector{kLocal}},
      {"varqo-game", false, "https://app.varqo.ir/", kRefused},
      {"main", false, "http://app.varqo.ir/", kRefused},
      {"main", false, "https://varqo.ir/", kRefused},
      {"main", false, "https://evilvarqo.ir/", kRefused},
      {"main", false, "https://varqo.ir.example.com/", kRefused},
      {"main", false, "https://example.com/", kRefused},
      {"main", false, "https://example.com\\@app.varqo.ir/", kRefused},
      {"main", false, "https://app.varqo.ir%2eexample.com/", kRefused},
      {"main", false, "https://app.varqo.ir@example.com/", kRefused},
  };
  for (const OriginCase& c : cases) {
    const auto result =
        check_access(table, "varqo_gate_open", CallSite{c.window, c.window, c.local, c.url});
    EXPECT_EQ(positions(result, table.allowed.at("varqo_gate_open")), c.matched)
        << c.window << " " << c.url;
  }
}

}  // namespace
}  // namespace vq::shell
