// The built-in permission data (test-platform hosts: platform host "localhost", second host
// "xelva.localhost", domain "localhost") and the access check on its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "manifest/permissions/permissions.h"
#include "tests/unit/acl/matched.h"

namespace vq::shell {
namespace {

using testing::positions;

class BuiltInTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { permissions_ = new Permissions(manifest::build_permissions()); }
  static void TearDownTestSuite() {
    delete permissions_;
    permissions_ = nullptr;
  }
  static const AllowTable& table() { return permissions_->allow; }
  static const Permissions& permissions() { return *permissions_; }

  static std::optional<std::vector<int>> check(std::string_view command, std::string_view window,
                                               bool local, std::string_view url) {
    // Only asked for keys of the table, so the positions refer to that key's entries.
    return positions(check_access(table(), command, CallSite{window, window, local, url}),
                     table().allowed.at(std::string(command)));
  }

  static Permissions* permissions_;
};
Permissions* BuiltInTable::permissions_ = nullptr;

constexpr int kLocal = 0, kPlatform = 1, kSecond = 2, kAnySubHost = 3;
using Matched = std::optional<std::vector<int>>;
const Matched kRefused = std::nullopt;

struct LabelCase {
  const char* window;
  bool admitted;
};

TEST_F(BuiltInTable, WindowLabels) {
  const LabelCase cases[] = {
      {"main", true},     {"varqo-battle-x", true}, {"varqo-battle-", true},
      {"private-", true}, {"private-x", true},      {"xprivate-", false},
      {"Main", false},    {"varqo-game", false},    {"main ", false},
      {"", false},        {"varqo-battle", false},  {"Private-x", false},
  };
  for (const LabelCase& c : cases) {
    for (bool local : {true, false}) {
      const Matched got = check("varqo_window_ctl", c.window, local, "https://localhost/panel");
      EXPECT_EQ(got.has_value(), c.admitted) << c.window << (local ? " local" : " remote");
    }
  }
}

struct OriginCase {
  bool local;
  const char* url;
  Matched matched;
};

TEST_F(BuiltInTable, PageOrigins) {
  const OriginCase cases[] = {
      {true, "vqapp://localhost/index.html", std::vector{kLocal}},
      // The platform host is the bare domain in this build: pattern (1) admits it, (3) never does.
      {false, "https://localhost/panel?tab=1#x", std::vector{kPlatform}},
      {false, "https://localhost:18443/", std::vector{kPlatform}},
      {false, "https://user:pw@localhost/", std::vector{kPlatform}},
      {false, "https://xelva.localhost/", std::vector{kSecond, kAnySubHost}},
      {false, "https://deep.shop.localhost/", std::vector{kAnySubHost}},
      {false, "http://localhost/", kRefused},
      {false, "http://deep.shop.localhost/", kRefused},
      {false, "https://example.com/", kRefused},
      {false, "https://localhost.example.com/", kRefused},
      {false, "https://example.com\\@localhost/", kRefused},
      {false, "https://localhost%2eexample.com/", kRefused},
      {false, "https://localhost@example.com/", kRefused},
      {false, "vqapp://localhost/index.html", kRefused},  // only the shell may call a page local
      {false, "about:blank", kRefused},
  };
  for (const OriginCase& c : cases) {
    EXPECT_EQ(check("tts_speak", "main", c.local, c.url), c.matched) << c.url;
  }
}

TEST_F(BuiltInTable, EveryKeyAdmitsThePanelInMainAndRefusesADefaultFurtherWindow) {
  for (const auto& [key, entries] : table().allowed) {
    EXPECT_EQ(check(key, "main", false, "https://localhost/"), Matched(std::vector{kPlatform}))
        << key;
    const auto refused =
        check_access(table(), key, {"varqo-game", "varqo-game", false, "https://localhost/"});
    ASSERT_FALSE(refused.has_value()) << key;
    EXPECT_EQ(refused.error(), "Command " + key + " not allowed by ACL");
  }
}

TEST_F(BuiltInTable, NamesOutsideTheTableAreRefusedNotMissing) {
  for (const char* name :
       {"nope", "varqo_window_ctl ", "VARQO_WINDOW_CTL", "varqo_window_ct", "shell:window|set_size",
        "window|is_maximized", "allow-tts-speak", "shell:window|is_maximized "}) {
    const auto result = check_access(table(), name, {"main", "main", true, ""});
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), "Command " + std::string(name) + " not allowed by ACL");
  }
}

TEST_F(BuiltInTable, OwnManifestHasAnAllowAndADenyPermissionPerCommand) {
  const auto own = permissions().manifests.find(std::string(manifest::own_manifest_name()));
  ASSERT_NE(own, permissions().manifests.end());
  const PermissionManifest& manifest = own->second;
  EXPECT_FALSE(manifest.default_set.has_value());
  EXPECT_TRUE(manifest.sets.empty());
  EXPECT_FALSE(manifest.scope_description.has_value());
  ASSERT_EQ(manifest::own_command_names().size(), 26u);
  EXPECT_EQ(manifest.permissions.size(), 52u);
  for (std::string_view command : manifest::own_command_names()) {
    std::string dashed(command);
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    const auto allow = manifest.permissions.find("allow-" + dashed);
    const auto deny = manifest.permissions.find("deny-" + dashed);
    ASSERT_NE(allow, manifest.permissions.end()) << command;
    ASSERT_NE(deny, manifest.permissions.end()) << command;
    EXPECT_EQ(allow->second.allowed_commands, std::vector<std::string>{std::string(command)});
    EXPECT_TRUE(allow->second.denied_commands.empty());
    EXPECT_TRUE(deny->second.allowed_commands.empty());
    EXPECT_EQ(deny->second.denied_commands, std::vector<std::string>{std::string(command)});
  }
  EXPECT_TRUE(manifest.permissions.contains("allow-varqo-signin-forget-here"));
  EXPECT_TRUE(manifest.permissions.contains("deny-tts-speak"));
}

TEST_F(BuiltInTable, PlatformGroupsAndTheirDefaultSets) {
  const std::pair<const char*, std::size_t> groups[] = {
      {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
  };
  EXPECT_EQ(permissions().manifests.size(), 10u);
  std::size_t total = 0;
  for (const auto& [group, count] : groups) {
    const auto found = permissions().manifests.find(std::string("shell:") + group);
    ASSERT_NE(found, permissions().manifests.end()) << group;
    const PermissionManifest& manifest = found->second;
    EXPECT_EQ(manifest.permissions.size(), 2 * count) << group;
    ASSERT_TRUE(manifest.default_set.has_value()) << group;
    EXPECT_EQ(manifest.default_set->permissions.size(), count) << group;
    for (const std::string& id : manifest.default_set->permissions) {
      EXPECT_TRUE(id.starts_with("allow-") && manifest.permissions.contains(id)) << id;
    }
    total += count;
  }
  EXPECT_EQ(total, 92u);
  const auto keys = manifest::platform_command_keys();
  EXPECT_EQ(keys.size(), 92u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (const char* key : {"shell:event|listen", "shell:event|unlisten", "shell:event|emit",
                          "shell:event|emit_to", "shell:window|toggle_maximize"}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  }
}

TEST_F(BuiltInTable, EveryPermissionHoldsOneCommandAndNoDenyIsGranted) {
  for (const auto& [name, manifest] : permissions().manifests) {
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(permission.allowed_commands.size() + permission.denied_commands.size(), 1u)
          << name << " " << id;
    }
  }
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_TRUE(table().global_scopes.empty());
}

TEST_F(BuiltInTable, HundredEighteenKeysWithTheSameFourEntriesInOrder) {
  std::set<std::string> expected_keys;
  for (std::string_view name : manifest::own_command_names()) expected_keys.emplace(name);
  for (std::string_view key : manifest::platform_command_keys()) expected_keys.emplace(key);
  std::set<std::string> keys;
  for (const auto& [key, entries] : table().allowed) keys.insert(key);
  EXPECT_EQ(keys.size(), 118u);
  EXPECT_EQ(keys, expected_keys);

  const std::vector<std::string> windows{"main", "varqo-battle-*", "private-*"};
  const char* remotes[] = {"https://localhost", "https://xelva.localhost", "https://*.localhost"};
  for (const auto& [key, entries] : table().allowed) {
    ASSERT_EQ(entries.size(), 4u) << key;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const AccessEntry& e = entries[i];
      if (i == 0) {
        EXPECT_TRUE(e.local()) << key;
      } else {
        ASSERT_FALSE(e.local()) << key;
        EXPECT_EQ(e.remote->text(), remotes[i - 1]) << key;
      }
      std::vector<std::string> labels;
      for (const LabelPattern& p : e.windows) labels.push_back(p.text());
      EXPECT_EQ(labels, windows) << key;
      EXPECT_TRUE(e.webviews.empty()) << key;
      EXPECT_FALSE(e.scope.has_value()) << key;
    }
  }
}

}  // namespace
}  // namespace vq::shell
