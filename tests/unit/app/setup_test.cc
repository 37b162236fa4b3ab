#include <gtest/gtest.h>

#include "src/main/bridge.h"
#include "src/main/installer_language.h"
#include "src/main/panel.h"
#include "src/main/setup.h"
#include "test_path.h"

namespace vq::app {
namespace {

shell::AppConfig builtin_config() {
  shell::AppConfig c;
  c.product_name = "Varqo-shop-store";
  c.identifier = "io.varqo.desktop.shop-store";
  return c;
}

// A fake "reg" that logs its arguments, one per line, and prints what the test chose.
void add_fake_reg(testing::FakePath& path, const std::string& output, int exit_code = 0) {
  path.add("reg",
           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.log\"; done\n"
           "cat <<'VQ_EOF'\n" +
               output + "\nVQ_EOF\nexit " + std::to_string(exit_code) + "\n");
}

std::string reg_value(const std::string& value) {
  return "\nHKEY_CURRENT_USER\\Software\\varqo\\Varqo-shop-store\n"
         "    Installer Language    REG_SZ    " +
         value + "\n";
}

TEST(InstallerLanguage, ReadsTheRememberedValue) {
  struct Case {
    std::string value;
    std::optional<std::string> lang;
  };
  const Case cases[] = {{"1065", "fa"},          {"1033", "en"},
                        {"1025", "ar"},          {"1031", std::nullopt},
                        {"0x429", std::nullopt}, {"+1065", "fa"},
                        {"-1065", std::nullopt}, {"4294967296", std::nullopt},
                        {"2057", "en"}};
  for (const auto& c : cases) {
    testing::FakePath path;
    add_fake_reg(path, reg_value(c.value));
    EXPECT_EQ(installer_language(builtin_config()), c.lang) << c.value;
    EXPECT_EQ(path.read("reg.log"),
              "query\nHKCU\\Software\\varqo\\Varqo-shop-store\n/v\nInstaller Language\n");
  }
}

TEST(InstallerLanguage, NoKeyOrNoProgramGivesNone) {
  {
    testing::FakePath path;
    path.add("reg",
             "echo 'ERROR: The system was unable to find the specified registry key or "
             "value.' >&2\nexit 1\n");
    EXPECT_EQ(installer_language(builtin_config()), std::nullopt);
  }
  {
    testing::FakePath path;  // no "reg" at all
    EXPECT_EQ(installer_language(builtin_config()), std::nullopt);
  }
}

TEST(InstallerLanguage, CandidatesInOrderAndANumberEndsTheSearch) {
  testing::FakePath path;
  // Answers per key: the publisher's key has no number, the identifier's gives 1031.
  path.add("reg",
           "printf '%s\\n' \"$2\" >> \"$0.log\"\n"
           "case \"$2\" in *Acme*) echo nothing here;; *) echo 1031;; esac\n");
  auto config = builtin_config();
  config.publisher = "Acme";
  EXPECT_EQ(installer_language(config), std::nullopt);
  EXPECT_EQ(path.read("reg.log"),
            "HKCU\\Software\\Acme\\Varqo-shop-store\nHKCU\\Software\\varqo\\Varqo-shop-store\n");

  testing::FakePath first_wins;
  first_wins.add("reg", "printf '%s\\n' \"$2\" >> \"$0.log\"\necho 1031\n");
  EXPECT_EQ(installer_language(config), std::nullopt);
  EXPECT_EQ(first_wins.read("reg.log"), "HKCU\\Software\\Acme\\Varqo-shop-store\n");
}

TEST(InstallerLanguage, IdentifierWithoutDotQueriesNothing) {
  testing::FakePath path;
  add_fake_reg(path, "1065");
  auto config = builtin_config();
  config.identifier = "standalone";
  EXPECT_EQ(installer_language(config), std::nullopt);
  EXPECT_EQ(path.read("reg.log"), "");
}

TEST(InstallerLanguage, TokensSplitOnUnicodeSpace) {
  EXPECT_EQ(language_from_reg_output("value\xe2\x80\x83"
                                     "1065")
                .language,
            "fa");                                                     // EM SPACE
  EXPECT_EQ(language_from_reg_output("1065\xc2\xa0").language, "fa");  // NBSP
  EXPECT_EQ(language_from_reg_output("").answer, RegAnswer::kNoNumber);
  EXPECT_EQ(language_from_reg_output("  \n ").answer, RegAnswer::kNoNumber);
  EXPECT_EQ(language_from_reg_output("x 10\xff"
                                     "65")
                .answer,
            RegAnswer::kNoNumber);
}

TEST(WindowUrl, OnlyTheBytesHttpMakeARemoteAddress) {
  auto remote = main_window_url("https://localhost/app/shop-store?standalone=1&sv=1.0.0.12");
  EXPECT_EQ(remote.kind, shell::WindowUrl::Kind::kExternal);
  EXPECT_EQ(remote.value, "https://localhost/app/shop-store?standalone=1&sv=1.0.0.12");
  EXPECT_EQ(main_window_url("https://localhost").value, "https://localhost/");  // as parsed
  for (const char* s : {"HTTPS://localhost/", " https://localhost/", "htt", ""}) {
    auto app_page = main_window_url(s);
    EXPECT_EQ(app_page.kind, shell::WindowUrl::Kind::kApp) << s;
    EXPECT_EQ(app_page.value, "index.html");
  }
}

TEST(InitScript, GlobalsInScriptQuotedFormThenTheBridge) {
  std::string start = "https://localhost/a\"b\\c\nd";
  std::string script = main_init_script(start, "fa");
  std::string head =
      "window.__VQ_PANEL_URL=\"https://localhost/"
      "a\\\"b\\\\c\\nd\";\nwindow.__VQ_BOOT_LANG=\"fa\";\n";
  EXPECT_EQ(script, head + std::string(bridge_script()));
  EXPECT_TRUE(main_init_script(start, "").find("window.__VQ_BOOT_LANG=\"\";\n") !=
              std::string::npos);

  EXPECT_EQ(further_window_init_script(),
            "window.__VQ_PANEL_URL=\"" + panel_url() + "\";\n" + std::string(bridge_script()));
}

}  // namespace
}  // namespace vq::app
