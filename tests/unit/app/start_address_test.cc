#include <gtest/gtest.h>

#include "platform/os/env.h"
#include "platform/os/ui_language.h"
#include "src/main/panel.h"
#include "src/main/start_address.h"

namespace vq::app {
namespace {

TEST(PanelUrl, IsHttpsOnThePlatformHost) {
  // The test build's platform host is localhost.
  EXPECT_EQ(panel_url(), "https://localhost/app/shop-store?standalone=1&sv=1.0.0.12");
}

TEST(StartAddress, Rule) {
  const std::string panel = panel_url();
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // empty: PANEL_URL
  };
  const Case cases[] = {
      {{"prog"}, ""},
      {{"prog", "https://localhost"}, "https://localhost"},
      {{"prog", "https://localhost:8443/app/x?y#z"}, "https://localhost:8443/app/x?y#z"},
      {{"prog", "https://user:pw@localhost/"}, "https://user:pw@localhost/"},
      {{"prog", "HTTPS://LOCALHOST/App"}, "HTTPS://LOCALHOST/App"},
      {{"prog", " https://localhost/"}, " https://localhost/"},
      {{"prog", "https://%6Cocalhost/"}, "https://%6Cocalhost/"},
      {{"prog", "https://evil.example@localhost/"}, "https://evil.example@localhost/"},
      // A backslash ends the host in a special URL, exactly as the web engine reads it.
      {{"prog", "https://localhost\\@evil.example/"}, "https://localhost\\@evil.example/"},
      {{"prog", "https://evil.example\\@localhost/"}, ""},
      {{"prog", "http://localhost/"}, ""},
      {{"prog", "https://evil.example/"}, ""},
      {{"prog", "https://notlocalhost/"}, ""},
      {{"prog", "https://localhost./"}, ""},
      {{"prog", "https://localhost.evil.example/"}, ""},
      {{"prog", "file:///etc/passwd"}, ""},
      {{"prog", "not an address"}, ""},
      {{"prog", ""}, ""},
      {{"prog", "--VARQO-SIGNOUT"}, ""},
      {{"prog", "--varqo-signout=1"}, ""},
      {{"prog", "https://localhost/\xff\xfe"}, ""},
      {{"prog", "https://localhost/\xed\xa0\x80"}, ""},  // an encoded surrogate
      {{"prog", "https://localhost/\xef\xbf\xbd"}, "https://localhost/\xef\xbf\xbd"},
      {{"prog", "junk", "https://localhost/second"}, ""},
      {{"prog", "https://localhost/first", "https://evil.example/"}, "https://localhost/first"},
  };
  for (const auto& c : cases) {
    std::string want = c.expected.empty() ? panel : c.expected;
    EXPECT_EQ(choose_start_address(c.args), want) << (c.args.size() > 1 ? c.args[1] : "<none>");
  }
}

TEST(DisplayName, PersianOnlyForPrimaryLanguage0x29) {
  EXPECT_EQ(display_name_for(0x0429), "کوروانه");
  EXPECT_EQ(display_name_for(0x0029), "کوروانه");
  EXPECT_EQ(display_name_for(0x7C29), "کوروانه");
  EXPECT_EQ(display_name_for(0x0409), "Korvane");
  EXPECT_EQ(display_name_for(0x048C), "Korvane");  // Dari
  EXPECT_EQ(display_name_for(0x0001), "Korvane");
}

TEST(DisplayName, FollowsTheLocaleVariables) {
  EXPECT_EQ(os::language_id_for_locale("fa_IR.UTF-8"), 0x0429);
  EXPECT_EQ(os::language_id_for_locale("fa"), 0x0429);
  EXPECT_EQ(os::language_id_for_locale("fa_AF.UTF-8@euro"), 0x048C);
  EXPECT_EQ(os::language_id_for_locale("en_US.UTF-8"), 0x0409);
  EXPECT_EQ(os::language_id_for_locale("C"), 0x0409);

  auto saved_all = os::get_env("LC_ALL"), saved_msg = os::get_env("LC_MESSAGES"),
       saved_lang = os::get_env("LANG");
  (void)os::unset_env("LC_ALL");
  (void)os::unset_env("LC_MESSAGES");
  (void)os::set_env("LANG", "fa_IR.UTF-8");
  EXPECT_EQ(display_name(), "کوروانه");
  (void)os::set_env("LC_MESSAGES", "en_US.UTF-8");
  EXPECT_EQ(display_name(), "Korvane");
  (void)os::set_env("LC_ALL", "fa_IR.UTF-8");
  EXPECT_EQ(display_name(), "کوروانه");
  (void)os::set_env("LC_ALL", "");  // empty counts as unset
  EXPECT_EQ(display_name(), "Korvane");
  for (auto [name, value] :
       {std::pair{"LC_ALL", saved_all}, {"LC_MESSAGES", saved_msg}, {"LANG", saved_lang}}) {
    if (value)
      (void)os::set_env(name, *value);
    else
      (void)os::unset_env(name);
  }
}

}  // namespace
}  // namespace vq::app
