#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "headless_app.h"
#include "src/main/panel.h"
#include "src/main/setup.h"
#include "src/main/window_commands.h"

namespace vq::app {
namespace {

using shell::Json;
using testing::HeadlessApp;
using testing::kPanelPage;

TEST(WindowCtl, SizeLeavesFullscreenAndMaximizedThenSizesAndCenters) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto& s = h.state("main");
  s.state.maximized = s.state.fullscreen = true;
  s.state.ops.clear();
  ASSERT_TRUE(h.call(w, "varqo_window_ctl", {{"op", "size"}}).has_value());
  EXPECT_EQ(s.state.ops,
            (std::vector<std::string>{"unfullscreen", "unmaximize", "set_inner_size", "center"}));
  EXPECT_FALSE(s.state.maximized);
  EXPECT_FALSE(s.state.fullscreen);
  EXPECT_EQ(s.state.width, 1280);
  EXPECT_EQ(s.state.height, 800);
}

TEST(WindowCtl, SizeIsOneTripToTheMainThread) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  const std::size_t before = h.backend().tasks_run();
  ASSERT_TRUE(h.call(w, "varqo_window_ctl", {{"op", "size"}}).has_value());
  // One task for the four window steps, one for delivering the answer.
  EXPECT_EQ(h.backend().tasks_run() - before, 2u);
}

TEST(WindowCtl, SizeClamps) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto& s = h.state("main").state;
  struct Case {
    Json width, height;
    double w, h;
  };
  const Case cases[] = {{100, 100, 320, 240},
                        {10000, 5000, 7680, 4320},
                        {640.5, 480, 640.5, 480},
                        {nullptr, 300, 1280, 300},
                        {-5, 1e9, 320, 4320}};
  for (const auto& c : cases) {
    ASSERT_TRUE(
        h.call(w, "varqo_window_ctl", {{"op", "size"}, {"width", c.width}, {"height", c.height}}));
    EXPECT_EQ(s.width, c.w) << c.width;
    EXPECT_EQ(s.height, c.h) << c.height;
  }
}

TEST(WindowCtl, Ops) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto& s = h.state("main").state;
  auto op = [&](const char* name) { return h.call(w, "varqo_window_ctl", {{"op", name}}); };
  ASSERT_TRUE(op("frameless"));
  EXPECT_FALSE(s.decorated);
  ASSERT_TRUE(op("framed"));
  EXPECT_TRUE(s.decorated);
  ASSERT_TRUE(op("maximize"));
  EXPECT_TRUE(s.maximized);
  ASSERT_TRUE(op("fullscreen"));
  EXPECT_TRUE(s.fullscreen);
  s.ops.clear();
  ASSERT_TRUE(op("front"));
  EXPECT_EQ(s.ops, (std::vector<std::string>{"show", "set_focus"}));
  for (const char* bad : {"Size", "", "close ", "unmaximize"})
    EXPECT_EQ(op(bad).error(), "varqo_window_ctl: unknown op") << bad;
  ASSERT_TRUE(op("close"));
  // The window goes when the engine is done with it, not within the call.
  EXPECT_TRUE(h.backend().pump_until([&] { return !h.app().get_window("main"); }));
}

TEST(WindowCtl, FailuresAnsweredOrIgnoredAsTheOpSays) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto& win = h.state("main");
  win.fail_next_op = "set_inner_size";
  win.fail_text = "no room";
  EXPECT_EQ(h.call(w, "varqo_window_ctl", {{"op", "size"}}).error(), "no room");
  win.fail_next_op = "center";
  EXPECT_TRUE(h.call(w, "varqo_window_ctl", {{"op", "size"}}).has_value());
  win.fail_next_op = "show";
  EXPECT_TRUE(h.call(w, "varqo_window_ctl", {{"op", "front"}}).has_value());
  win.fail_next_op = "maximize";
  EXPECT_EQ(h.call(w, "varqo_window_ctl", {{"op", "maximize"}}).error(), "no room");
}

TEST(OpenWindow, AddressChecks) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto open = [&](const char* url) {
    auto r = h.call(w, "varqo_open_window", {{"url", url}, {"label", "private-t"}});
    return r ? std::string("<ok>") : r.error();
  };
  EXPECT_EQ(open("https://evil.example/app"), "varqo_open_window: foreign host refused");
  EXPECT_EQ(open("http://localhost/app"), "varqo_open_window: foreign host refused");
  EXPECT_EQ(open("wss://localhost/app"), "varqo_open_window: foreign host refused");
  EXPECT_EQ(open("no address"), "varqo_open_window: bad address");
  EXPECT_EQ(open("https://localhost:9443/any/path?q#f"), "<ok>");
  EXPECT_EQ(h.state("private-t").state.url, "https://localhost:9443/any/path?q#f");
}

TEST(OpenWindow, LabelFilter) {
  const std::string sixty(60, 'a');
  EXPECT_EQ(filter_window_label(sixty), std::string(48, 'a'));
  EXPECT_EQ(filter_window_label("my window: #1!"), "mywindow1");
  EXPECT_EQ(filter_window_label("private-*"), "private-");
  EXPECT_EQ(filter_window_label("!!! ..."), "varqo-game");
  EXPECT_EQ(filter_window_label(""), "varqo-game");
  EXPECT_EQ(filter_window_label(std::nullopt), "varqo-game");
  EXPECT_EQ(filter_window_label("main"), "main");
  EXPECT_EQ(filter_window_label("a_b-C9"), "a_b-C9");
  EXPECT_EQ(filter_window_label("\xd9\x88"
                                "a"),
            "a");  // non-ASCII letters are dropped
}

TEST(OpenWindow, NewWindowSettings) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  ASSERT_TRUE(h.call(w, "varqo_open_window",
                     {{"url", "HTTPS://LOCALHOST/game"}, {"width", 200}, {"height", 5000}}));
  auto& s = h.state("varqo-game").state;
  EXPECT_EQ(s.url, "https://localhost/game");
  EXPECT_EQ(s.title, "وارقو");
  EXPECT_EQ(s.width, 480);
  EXPECT_EQ(s.height, 4320);
  EXPECT_FALSE(s.maximized);
  EXPECT_TRUE(s.focused);
  ASSERT_EQ(s.init_scripts.size(), 1u);
  EXPECT_EQ(s.init_scripts[0], further_window_init_script());

  ASSERT_TRUE(
      h.call(w, "varqo_open_window", {{"url", kPanelPage}, {"label", "t2"}, {"title", ""}}));
  EXPECT_EQ(h.state("t2").state.title, "");
  EXPECT_EQ(h.state("t2").state.width, 1280);
  EXPECT_EQ(h.state("t2").state.height, 800);
}

TEST(OpenWindow, ExistingLabelIsBroughtForward) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  ASSERT_TRUE(h.call(w, "varqo_open_window", {{"url", "https://localhost/first"}, {"label", "g"}}));
  auto& g = h.state("g").state;
  g.visible = g.focused = false;
  g.ops.clear();
  ASSERT_TRUE(h.call(w, "varqo_open_window",
                     {{"url", "https://localhost/second"}, {"label", "g"}, {"title", "x"}}));
  EXPECT_EQ(g.url, "https://localhost/first");
  EXPECT_EQ(g.ops, (std::vector<std::string>{"show", "set_focus"}));
  EXPECT_NE(g.title, "x");

  auto& m = h.state("main").state;
  m.ops.clear();
  ASSERT_TRUE(h.call(w, "varqo_open_window", {{"url", kPanelPage}, {"label", "main"}}));
  EXPECT_EQ(m.ops, (std::vector<std::string>{"show", "set_focus"}));
  EXPECT_EQ(h.app().windows().size(), 2u);
}

TEST(OpenWindow, TwoCallsForOneLabelAtOnceGiveOneWindow) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  // Both calls are in flight on the workers before the main thread runs anything, so both look
  // for the label before either window could have been built. The pause below only makes that
  // likely: the outcome is the same in every order, so a slow worker weakens the case but cannot
  // fail it (the in-memory engine does not tell how many jobs wait for the main thread).
  auto answers = std::make_shared<std::vector<shell::Result<Json>>>();
  for (const char* path : {"/first", "/second"}) {
    shell::Json args = {{"url", std::string("https://localhost") + path}, {"label", "g"}};
    h.app().handle_call(w, static_cast<shell::HeadlessWindow*>(w.impl())->top_frame(),
                        "varqo_open_window", shell::Payload::from_json(args),
                        shell::Reply([&h, answers](shell::Result<Json> r) {
                          h.app().run_on_main([answers, r] { answers->push_back(r); });
                        }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(h.backend().pump_until([&] { return answers->size() == 2; }));
  for (const auto& r : *answers) EXPECT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(h.app().windows().size(), 2u);
  // The later call showed and focused the window of the earlier one.
  const auto& ops = h.state("g").state.ops;
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "show"), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "set_focus"), 2);
}

TEST(OpenWindow, BuildFailureIsAnswered) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  h.backend().fail_next_build = "no display";
  EXPECT_EQ(h.call(w, "varqo_open_window", {{"url", kPanelPage}}).error(), "no display");
}

TEST(OpenAppWindow, AddressChecksComeFirst) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto open = [&](const char* url) {
    return h.call(w, "varqo_open_app_window", {{"url", url}}).error();
  };
  EXPECT_EQ(open("https://evil.example/"), "foreign host refused");
  EXPECT_EQ(open("http://localhost/"), "foreign host refused");
  EXPECT_EQ(open("::"), "bad address");
}

TEST(OwnPage, MainWindowOnThePanelHostOnly) {
  HeadlessApp h;
  struct Case {
    std::string label, url;
    bool own;
  };
  const Case cases[] = {
      {"main", kPanelPage, true},
      {"main", "https://localhost:8443/elsewhere?x", true},
      {"main", "https://LOCALHOST/", true},
      {"main", "http://localhost/", false},
      {"main", "https://sub.localhost/", false},
      {"main", "https://evil.example/", false},
      {"main", "vqapp://localhost/index.html", false},
      {"main", "about:blank", false},
      {"private-x", kPanelPage, false},
      {"Main", kPanelPage, false},
  };
  for (const auto& c : cases) {
    auto w = h.open(c.label, c.url);
    EXPECT_EQ(is_own_page(w.label(), h.app().top_document(*w.impl()).get()), c.own)
        << c.label << " " << c.url;
    if (c.label == "main" || c.label == "private-x") {
      auto gate = h.call(w, "varqo_gate_show");
      auto ready = h.call(w, "varqo_app_ready");
      if (c.own) {
        EXPECT_TRUE(gate.has_value());
        EXPECT_TRUE(ready.has_value());
      } else if (gate.error().find("ACL") == std::string::npos) {
        EXPECT_EQ(gate.error(), "gate: not the application's own page");
        EXPECT_EQ(h.call(w, "varqo_gate_open").error(), "gate: not the application's own page");
        EXPECT_EQ(ready.error(), "ready: not the application's own page");
      }
    }
    ASSERT_TRUE(h.close(w));
  }
}

TEST(GateShow, ShowsWithoutFocus) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto& s = h.state("main").state;
  s.ops.clear();
  ASSERT_TRUE(h.call(w, "varqo_gate_open"));
  EXPECT_EQ(s.ops, (std::vector<std::string>{"show"}));
}

}  // namespace
}  // namespace vq::app
