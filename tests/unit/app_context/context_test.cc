/*
 * Builds one application context from the embedded assets and checks the values it carries:
 * configuration, package information, assets, icon and permissions. The context is made once for
 * the suite and shared through a static pointer, so tests must only read it; a change made by one
 * would be seen by the next.
 */
#include "manifest/app/app_context.h"

#include <gtest/gtest.h>

#include "platform/shell/assets.h"
#include "platform/shell/page_api.h"

namespace {

class AppContextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    context_ = new vq::shell::AppContext(
        vq::manifest::build_app_context(vq::manifest::make_asset_table()));
  }
  static void TearDownTestSuite() {
    delete context_;
    // Cleared so that no dangling pointer stays behind if the suite is set up again in the same
    // process, as with --gtest_repeat.
    context_ = nullptr;
  }
  static vq::shell::AppContext* context_;
};

vq::shell::AppContext* AppContextTest::context_ = nullptr;

TEST_F(AppContextTest, ConfigurationHoldsTheBuiltInValues) {
  const vq::shell::AppConfig& config = context_->config;
  EXPECT_EQ(config.product_name, "Varqo-shop-store");
  EXPECT_EQ(config.version, "1.0.0");
  EXPECT_EQ(config.identifier, "io.varqo.desktop.shop-store");
  EXPECT_FALSE(config.publisher.has_value());
  EXPECT_EQ(config.frontend_dist, "../dist-stub");
  EXPECT_FALSE(config.dev_url.has_value());
  // Compares order as well as content. The outer parentheses keep the macro from splitting its
  // arguments at the commas inside the braces.
  EXPECT_EQ(config.bundle_icons,
            (std::vector<std::string>{"desktop-icons/32x32.png", "desktop-icons/128x128.png",
                                      "desktop-icons/128x128@2x.png", "desktop-icons/icon.png",
                                      "desktop-icons/icon.ico"}));
  EXPECT_FALSE(config.csp.has_value());
  EXPECT_TRUE(config.with_global_page_api);
  EXPECT_TRUE(config.plugins.empty());
}

TEST_F(AppContextTest, PackageInformation) {
  const vq::shell::PackageInfo& info = context_->package_info;
  EXPECT_EQ(info.name, "Varqo-shop-store");
  EXPECT_EQ(info.version, (vq::shell::SemVer{1, 0, 0, "", ""}));
  EXPECT_TRUE(info.version.pre.empty());
  EXPECT_EQ(info.authors, "Varqo");
  EXPECT_EQ(info.description, "Varqo desktop standalone \u2014 shop-store");
  // Counts bytes, not characters: the text has 37 characters, but the dash takes three bytes in
  // UTF-8, giving 39.
  EXPECT_EQ(info.description.size(), 39u);
  EXPECT_EQ(info.crate_name, "varqo_shop_store");
}

TEST_F(AppContextTest, OwnsTheAssetsIconPageApiAndPermissions) {
  auto page = vq::shell::lookup_asset(context_->assets, "index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->bytes.size(), 472u);
  EXPECT_EQ(page->mime, "text/html");

  EXPECT_EQ(context_->default_window_icon.width, 16u);
  // Compares addresses, not pixels: the context must refer to the constant's own pixel data rather
  // than to a copy.
  EXPECT_EQ(context_->default_window_icon.rgba.data(),
            vq::manifest::DEFAULT_WINDOW_ICON.rgba.data());

  EXPECT_FALSE(context_->permissions.manifests.empty());
  EXPECT_FALSE(context_->permissions.allow.allowed.empty());
}

}  // namespace
