// Start-up: the start address, the main window and its page globals, in the real program.
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/e2e/harness/e2e.h"
#include "tests/support/read_file.h"

namespace vq::e2e {
namespace {

// PANEL_URL of the test-platform build.
constexpr char kPanelUrl[] = "https://localhost/app/shop-store?standalone=1&sv=1.0.0.12";
constexpr char kPanelTitle[] = "Varqo shop-store (test panel)";
constexpr char kAppPage[] = "vqapp://localhost/index.html";

// "reg query" as Windows prints it for the installer's language value 1065 (Persian).
constexpr char kRegPersian[] =
    R"(printf '\r\nHKEY_CURRENT_USER\\Software\\varqo\\Varqo-shop-store\r\n    Installer Language    REG_SZ    1065\r\n\r\n')";

// The title of the app page, as the program's embedded stub page has it.
std::string app_page_title() {
  const std::string html = vq::test::read_file(VQ_SOURCE_DIR "/dist-stub/index.html");
  auto open = html.find("<title>");
  auto close = html.find("</title>");
  if (open == std::string::npos || close == std::string::npos) return "";
  return html.substr(open + 7, close - open - 7);
}

class StartUp : public E2eTest {};

TEST_F(StartUp, PanelAddressOpensMaximizedWithThePageGlobals) {
  ASSERT_TRUE(window_manager_running()) << "maximize needs a window manager on the display";
  sandbox().add_recording_fake("reg", kRegPersian);
  const std::string start = platform().panel_address();
  start_program({start});

  Agent page = page_at(start);
  ASSERT_FALSE(page.id.empty());
  EvalResult globals =
      hub().eval(page.id,
                 "return {panel: window.__VQ_PANEL_URL, lang: window.__VQ_BOOT_LANG,"
                 " title: document.title, bridge: !!window.__VARQO_DESKTOP__};");
  EXPECT_TRUE(Answered(
      globals, {{"panel", start}, {"lang", "fa"}, {"title", kPanelTitle}, {"bridge", true}}));

  EXPECT_EQ(poll_until(page, "shell:window|is_maximized", true), Json(true));
  // Maximized means larger than the 1280 x 800 it has when restored. The window manager's
  // new size can come a little after its new state.
  EvalResult size;
  for (const auto end = Clock::now() + kStateDeadline; Clock::now() < end;
       std::this_thread::sleep_for(milliseconds(200))) {
    size = invoke(page, "shell:window|inner_size");
    ASSERT_TRUE(size.ok) << describe(size);
    if (size.value["width"].get<double>() > 1280) break;
  }
  EXPECT_GT(size.value["width"].get<double>(), 1280) << size.value.dump();
  EXPECT_GT(size.value["height"].get<double>(), 800) << size.value.dump();
  EXPECT_TRUE(Answered(invoke(page, "shell:window|title"), "Korvane"));
  EXPECT_TRUE(Answered(invoke(page, "shell:window|is_visible"), true));

  const auto reg = sandbox().calls("reg");
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg[0], (std::vector<std::string>{"query", R"(HKCU\Software\varqo\Varqo-shop-store)",
                                              "/v", "Installer Language"}));
  std::this_thread::sleep_for(milliseconds(500));  // let the page paint
  screenshot("maximized");
}

TEST_F(StartUp, UpperCaseSchemeOpensTheAppPageWithTheSameGlobals) {
  sandbox().add_recording_fake("reg", kRegPersian);
  const std::string start = "HTTPS://localhost:" + std::to_string(platform().https_port()) +
                            "/app/shop-store?standalone=1&sv=1.0.0.12";
  start_program({start});

  // The app page has no command channel (it is not on the fake platform): its facts come by
  // beacon, and its window queries from the agent's own probes.
  auto page = hub().wait_for(
      [](const Agent& a) {
        return a.href() == kAppPage && a.stage() == "load" &&
               a.probe.value("shell:window|is_maximized", Json::object()).value("value", false);
      },
      kPageDeadline);
  ASSERT_TRUE(page) << "the app page did not report, or its window never became maximized";
  EXPECT_EQ(page->facts["panelUrl"], start) << "__VQ_PANEL_URL must be the argument as passed";
  EXPECT_EQ(page->facts["bootLang"], "fa");
  EXPECT_EQ(page->facts["title"], app_page_title());
  EXPECT_EQ(page->facts["bridge"], true);
  EXPECT_EQ(page->probe["shell:window|title"]["value"], "Korvane") << page->probe.dump();

  // The window never went to the address itself.
  for (const auto& r : platform().requests())
    EXPECT_FALSE(r.path.starts_with("/app/")) << "unexpected request " << r.target;
  std::this_thread::sleep_for(milliseconds(500));
  screenshot("app-page");
}

// Arguments that fail the start-address rule are dropped without a word: the window opens
// PANEL_URL (which nothing serves here, so its offline page shows) and the program runs on.
struct RejectedArgument {
  const char* name;
  std::string (*make)(int port);
};

class RejectedStartArgument : public E2eTest,
                              public ::testing::WithParamInterface<RejectedArgument> {};

TEST_P(RejectedStartArgument, FallsBackToThePanelAddress) {
  Program& program = start_program({GetParam().make(platform().https_port())});
  auto page = hub().wait_for(
      [](const Agent& a) { return a.facts.value("panelUrl", Json()) == kPanelUrl; }, kPageDeadline);
  EXPECT_TRUE(page) << "no page with __VQ_PANEL_URL = PANEL_URL";
  EXPECT_TRUE(program.running());
  for (const auto& r : platform().requests())
    EXPECT_FALSE(r.path.starts_with("/app/")) << "the rejected address was loaded: " << r.target;
}

INSTANTIATE_TEST_SUITE_P(
    E2e, RejectedStartArgument,
    ::testing::Values(RejectedArgument{"InvalidUtf8",
                                       [](int) { return std::string("\xff\xfe\xc3("); }},
                      RejectedArgument{"HttpOnThePlatformHost",
                                       [](int port) {
                                         return "http://localhost:" + std::to_string(port) +
                                                "/app/shop-store";
                                       }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vq::e2e
