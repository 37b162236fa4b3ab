#include <gtest/gtest.h>

#include "headless_app.h"
#include "platform/shell/args.h"
#include "src/main/dispatch.h"

namespace vq::app {
namespace {

using shell::Json;
using testing::HeadlessApp;
using testing::kPanelPage;

TEST(RecognizeCommand, ExactNamesOnly) {
  const char* names[] = {"tts_stop",
                         "tts_speak",
                         "tts_available",
                         "varqo_gate_open",
                         "varqo_gate_show",
                         "varqo_app_ready",
                         "varqo_window_ctl",
                         "varqo_open_window",
                         "varqo_open_app_window",
                         "varqo_signin_mint",
                         "varqo_signin_share",
                         "varqo_signin_state",
                         "varqo_signin_forget",
                         "varqo_signin_forget_here",
                         "varqo_update_begin",
                         "varqo_update_chunk",
                         "varqo_update_install",
                         "varqo_tovrin_begin",
                         "varqo_tovrin_chunk",
                         "varqo_tovrin_cancel",
                         "varqo_tovrin_install",
                         "varqo_tovrin_installed",
                         "varqo_tovrin_launch"};
  std::set<Command> seen;
  for (const char* n : names) {
    auto c = recognize_command(n);
    ASSERT_TRUE(c) << n;
    seen.insert(*c);
  }
  EXPECT_EQ(seen.size(), 23u);
  for (const char* n : {"TTS_STOP", "tts_stop ", "tts_stopp", "tts_sto", "", "xelva_devtools",
                        "xelva_private_window", "xelva_set_options", "varqo_signin_forget_herE",
                        "shell:event|listen"}) {
    EXPECT_FALSE(recognize_command(n)) << n;
  }
  EXPECT_FALSE(recognize_command(std::string_view("tts_stop\0", 9)));
}

TEST(Access, WindowsAndOriginsAreCheckedBeforeAnyHandler) {
  HeadlessApp h;
  struct Case {
    std::string label, url;
    bool admitted;
  };
  const Case cases[] = {
      {"main", kPanelPage, true},
      {"main", "https://localhost:8443/other/page", true},
      {"varqo-battle-x", kPanelPage, true},
      {"private-", kPanelPage, true},
      {"private-x", kPanelPage, true},
      {"xprivate-", kPanelPage, false},
      {"Main", kPanelPage, false},
      {"varqo-game", kPanelPage, false},
      {"main", "http://localhost/app/shop-store", false},
      {"main", "https://deep.sub.localhost/", true},
      {"main", "https://evil.example/", false},
      {"main", "vqapp://localhost/index.html", true},
      {"main", "about:blank", false},
  };
  for (const auto& c : cases) {
    auto w = h.open(c.label, c.url);
    auto r = h.call(w, "tts_available");
    if (c.admitted) {
      EXPECT_TRUE(r.has_value()) << c.label << " " << c.url << " " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.label << " " << c.url;
      EXPECT_EQ(r.error(), "Command tts_available not allowed by ACL");
      EXPECT_EQ(h.call(w, "varqo_window_ctl", {{"op", "close"}}).error(),
                "Command varqo_window_ctl not allowed by ACL");
    }
    ASSERT_TRUE(h.close(w));
  }
}

TEST(Access, UnknownAndUnbuiltNames) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  EXPECT_EQ(h.call(w, "xelva_set_options").error(), "Command xelva_set_options not found");
  EXPECT_EQ(h.call(w, "xelva_private_window").error(), "Command xelva_private_window not found");
  EXPECT_EQ(h.call(w, "no_such_command").error(), "Command no_such_command not allowed by ACL");
  EXPECT_EQ(h.call(w, "TTS_STOP").error(), "Command TTS_STOP not allowed by ACL");
}

TEST(Access, SubFrameCallsAreNotTakenForTheTopFrame) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  std::optional<shell::Result<Json>> out;
  const std::string& token = h.state("main").token();
  h.app().handle_call(w, shell::CallFrom{false, token}, "tts_available",
                      shell::Payload::from_json(Json::object()),
                      shell::Reply([&](shell::Result<Json> r) { out = std::move(r); }));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->error(), "Command tts_available not allowed by ACL");
}

TEST(Arguments, KindsAndTheirErrors) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto err = [&](const std::string& cmd, Json args) {
    auto r = h.call(w, cmd, std::move(args));
    return r ? std::string("<ok>") : r.error();
  };
  // text
  EXPECT_EQ(err("varqo_window_ctl", Json::object()),
            "invalid args `op` for command `varqo_window_ctl`: command varqo_window_ctl missing "
            "required key op");
  EXPECT_EQ(err("varqo_window_ctl", {{"op", nullptr}}),
            "invalid args `op` for command `varqo_window_ctl`: invalid type: null, expected a "
            "string");
  EXPECT_EQ(err("varqo_window_ctl", Json::array({"size"})),
            "invalid args `op` for command `varqo_window_ctl`: command varqo_window_ctl missing "
            "required key op");
  // optional number
  EXPECT_EQ(err("varqo_window_ctl", {{"op", "size"}, {"width", "100"}}),
            "invalid args `width` for command `varqo_window_ctl`: invalid type: string \"100\", "
            "expected f64");
  EXPECT_EQ(err("varqo_window_ctl", {{"op", "size"}, {"width", nullptr}, {"height", 300}}), "<ok>");
  // optional text
  EXPECT_EQ(err("varqo_open_window", {{"url", kPanelPage}, {"label", 5}}),
            "invalid args `label` for command `varqo_open_window`: invalid type: integer `5`, "
            "expected a string");
  // the first failing argument ends the call, in the order of the table
  EXPECT_EQ(err("varqo_open_window", {{"width", "x"}}),
            "invalid args `url` for command `varqo_open_window`: command varqo_open_window "
            "missing required key url");
  // speech rate
  EXPECT_EQ(err("tts_speak", {{"text", "hi"}, {"rate", "fast"}}),
            "invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", "
            "expected f32");
  EXPECT_EQ(err("tts_speak", {{"rate", 1}}),
            "invalid args `text` for command `tts_speak`: command tts_speak missing required key "
            "text");
}

TEST(Arguments, BytesPayload) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  auto bytes = shell::Payload::from_bytes({1, 2, 3});
  EXPECT_EQ(h.call(w, "varqo_window_ctl", bytes).error(),
            "invalid args `op` for command `varqo_window_ctl`: the call used a bytes payload, "
            "which this command does not take");
  // Commands that read no argument ignore the body.
  EXPECT_TRUE(h.call(w, "tts_stop", shell::Payload::from_bytes({9})).has_value());
  EXPECT_TRUE(h.call(w, "tts_available", shell::Payload::from_bytes({9})).has_value());
}

TEST(Arguments, OptionalCount) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  shell::Invocation inv;
  inv.name = "varqo_update_begin";
  auto count = [&](Json v) {
    inv.args = shell::Payload::from_json({{"total", v}});
    return shell::arg_optional_count(inv, "total");
  };
  EXPECT_EQ(*count(5), 5u);
  EXPECT_EQ(*count(nullptr), std::nullopt);
  EXPECT_EQ(count(-1).error(),
            "invalid args `total` for command `varqo_update_begin`: invalid type: integer `-1`, "
            "expected u64");
  EXPECT_FALSE(count(1.5).has_value());
  EXPECT_FALSE(count("5").has_value());
  inv.args = shell::Payload::from_json(Json::object());
  EXPECT_EQ(*shell::arg_optional_count(inv, "total"), std::nullopt);
}

TEST(Dispatch, TasksAnswerAfterTheDispatcherReturned) {
  HeadlessApp h;
  auto w = h.open("main", kPanelPage);
  bool answered = false;
  shell::Invocation inv;
  inv.name = "varqo_window_ctl";
  inv.args = shell::Payload::from_json({{"op", "maximize"}});
  inv.window = w;
  inv.app = &h.app();
  inv.reply =
      shell::Reply([&](shell::Result<Json>) { h.app().run_on_main([&] { answered = true; }); });
  EXPECT_TRUE(dispatch_command(inv));
  EXPECT_FALSE(answered);
  // Main-thread commands answer inside the call; this one runs on a worker and needs the loop.
  h.backend().pump_until([&] { return answered; });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(h.state("main").state.maximized);

  bool main_answered = false;
  shell::Invocation now;
  now.name = "tts_stop";
  now.window = w;
  now.app = &h.app();
  now.args = shell::Payload::from_json(Json::object());
  now.reply = shell::Reply([&](shell::Result<Json>) { main_answered = true; });
  EXPECT_TRUE(dispatch_command(now));
  EXPECT_TRUE(main_answered);
}

TEST(Dispatch, UnrecognisedNameLeavesTheCallUntouched) {
  shell::Invocation inv;
  inv.name = "xelva_devtools";
  bool answered = false;
  inv.reply = shell::Reply([&](shell::Result<Json>) { answered = true; });
  EXPECT_FALSE(dispatch_command(inv));
  EXPECT_FALSE(answered);
  EXPECT_FALSE(inv.reply.answered());
}

}  // namespace
}  // namespace vq::app
