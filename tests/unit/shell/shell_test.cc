#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "manifest/permissions/permissions.h"
#include "platform/shell/args.h"
#include "platform/shell/headless/headless.h"
#include "platform/shell/platform_commands.h"

namespace vq::shell {
namespace {

struct Fixture : ::testing::Test {
  Fixture() {
    ctx.config.identifier = "io.varqo.desktop.shop-store";
    ctx.config.product_name = "Varqo-shop-store";
    ctx.config.version = "1.0.0";
    ctx.permissions = manifest::build_permissions();
    backend = new HeadlessBackend;
    app = std::make_unique<App>(ctx, std::unique_ptr<Backend>(backend),
                                [this](Invocation& inv) { return handler(inv); });
  }
  WindowHandle open(const std::string& label, const std::string& url) {
    WindowConfig cfg;
    cfg.label = label;
    cfg.url = WindowUrl::external(url);
    return *app->create_window(cfg);
  }
  Result<Json> call(const WindowHandle& w, const std::string& name, Json args = Json::object()) {
    return call_and_wait(*app, *backend, w, name, Payload::from_json(std::move(args)));
  }
  Result<Json> call_from(const WindowHandle& w, CallFrom from, const std::string& name,
                         Json args = Json::object()) {
    return call_and_wait(*app, *backend, w, from, name, Payload::from_json(std::move(args)));
  }

  static HeadlessWindow& page(const WindowHandle& w) {
    return *static_cast<HeadlessWindow*>(w.impl());
  }

  std::function<bool(Invocation&)> handler = [](Invocation&) { return false; };
  AppContext ctx;
  HeadlessBackend* backend;
  std::unique_ptr<App> app;
};

TEST_F(Fixture, ManagedStateFirstRegistrationWins) {
  struct Slot {
    int v;
  };
  EXPECT_EQ(app->state<Slot>(), nullptr);
  EXPECT_TRUE(app->manage(Slot{1}));
  EXPECT_FALSE(app->manage(Slot{2}));
  ASSERT_NE(app->state<Slot>(), nullptr);
  EXPECT_EQ(app->state<Slot>()->v, 1);
}

TEST_F(Fixture, WindowOperationsHopToTheMainThread) {
  auto w = open("main", "https://localhost/");
  std::thread::id ran_on;  // written and read on the main thread only
  std::optional<Result<void>> r;
  std::thread worker([&] {
    r = w.set_inner_size(640, 480);
    app->run_on_main_and_wait([&] { ran_on = std::this_thread::get_id(); });
  });
  // The worker's result is read once it has been joined, never while it may still write it.
  EXPECT_TRUE(backend->pump_until([&] { return ran_on != std::thread::id(); }));
  worker.join();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(backend->window("main")->state.width, 640);
  // Closing only asks, as with a real window; once it is gone, the handle answers a failure.
  ASSERT_TRUE(w.close());
  EXPECT_TRUE(w.set_focus().has_value());
  ASSERT_TRUE(backend->pump_until([&] { return !app->get_window("main"); }));
  EXPECT_EQ(w.set_focus().error(), "window closed");
}

// Timers run on the main thread in the order of their times, never inside the call that set them,
// and none is taken once the loop is ending.
TEST_F(Fixture, TimersRunOnTheMainLoopInTheOrderOfTheirTimes) {
  using std::chrono::milliseconds;
  std::vector<std::string> order;
  std::thread([&] {
    EXPECT_TRUE(app->run_on_main_after(milliseconds(30), [&] { order.push_back("30"); }));
  }).join();
  EXPECT_TRUE(app->run_on_main_after(milliseconds(10), [&] {
    order.push_back("10");
    app->run_on_main_after(milliseconds(5), [&] { order.push_back("10+5"); });
  }));
  EXPECT_TRUE(app->run_on_main_after(milliseconds(0), [&] { order.push_back("0"); }));
  EXPECT_TRUE(order.empty());
  backend->advance_clock(milliseconds(15));
  EXPECT_EQ(order, (std::vector<std::string>{"0", "10", "10+5"}));
  EXPECT_EQ(backend->timers_waiting(), 1u);
  backend->advance_clock(milliseconds(15));
  EXPECT_EQ(order.back(), "30");

  ASSERT_TRUE(app->exit(0));
  EXPECT_FALSE(app->run_on_main_after(milliseconds(1), [&] { order.push_back("late"); }));
  backend->advance_clock(milliseconds(10));
  EXPECT_EQ(order.back(), "30");
}

// A window used from another thread stops the program at once, with one line saying so.
using FixtureDeathTest = Fixture;
TEST_F(FixtureDeathTest, WindowUsedOffTheMainThreadStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto w = open("main", "https://localhost/");
  EXPECT_DEATH(std::thread([&] { (void)w.impl()->set_title("x"); }).join(),
               "a window was used off the main thread");
}

TEST_F(Fixture, LabelsAreUnique) {
  open("main", "https://localhost/");
  WindowConfig cfg;
  cfg.label = "main";
  EXPECT_FALSE(app->create_window(cfg).has_value());
}

TEST_F(Fixture, ReplyAnswersExactlyOnce) {
  int answers = 0;
  std::string last;
  {
    Reply r([&](Result<Json> v) {
      ++answers;
      last = v ? v->dump() : v.error();
    });
    r.ok(1);
    r.fail("again");
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, "1");
  {
    Reply dropped([&](Result<Json> v) {
      ++answers;
      last = v ? v->dump() : v.error();
    });
  }
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(last, kJobLostText);
}

TEST_F(Fixture, BlockingJobThatThrowsAnswersWithTheRuntimeText) {
  std::atomic<bool> done = false;
  std::string text;
  app->runtime().spawn_blocking<int>([]() -> int { throw 1; },
                                     [&](std::expected<int, std::string> r) {
                                       text = r.error();
                                       done = true;
                                     });
  while (!done) std::this_thread::yield();
  EXPECT_EQ(text, kJobLostText);
}

TEST_F(Fixture, ShellCommandsAreCheckedToo) {
  auto main = open("main", "https://localhost/app");
  auto game = open("varqo-game", "https://localhost/app");
  EXPECT_EQ(*call(main, "shell:app|version"), "1.0.0");
  EXPECT_EQ(*call(main, "shell:app|name"), "Varqo-shop-store");
  EXPECT_EQ(call(game, "shell:app|version").error(),
            "Command shell:app|version not allowed by ACL");
  EXPECT_EQ(call(main, "shell:menu|new").error(), "Command shell:menu|new not found");
  EXPECT_EQ(call(main, "shell:nothing|here").error(),
            "Command shell:nothing|here not allowed by ACL");
}

TEST_F(Fixture, EventsReachListenersOnly) {
  auto main = open("main", "https://localhost/app");
  auto other = open("private-x", "https://localhost/app");
  auto id = call(main, "shell:event|listen", {{"event", "varqo://update-progress"}});
  ASSERT_TRUE(id) << id.error();
  app->emit("varqo://update-progress", {{"percent", 5}});
  app->emit("something-else", 1);
  const auto& events = page(main).state.events;
  backend->pump_until([&] { return !events.empty(); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, page(main).token());
  EXPECT_EQ(
      Json::parse(events[0].second),
      (Json{{"id", *id}, {"event", "varqo://update-progress"}, {"payload", {{"percent", 5}}}}));
  EXPECT_TRUE(page(other).state.events.empty());

  ASSERT_TRUE(call(main, "shell:event|unlisten", {{"id", *id}}));
  app->emit("varqo://update-progress", 2);
  backend->pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(events.size(), 1u);
}

// A call's credential is the token of the window's current top-level document; the document's
// own address, judged when it began, decides what it may call.
TEST_F(Fixture, CallsCountOnlyWithTheCurrentDocumentsToken) {
  auto main = open("main", "https://localhost/app");
  const std::string panel_token = page(main).token();
  EXPECT_EQ(*call(main, "shell:app|version"), "1.0.0");

  const std::string refused = "Command shell:app|version not allowed by ACL";
  struct Case {
    const char* what;
    CallFrom from;
  };
  const Case cases[] = {
      {"a sub-frame, even with the top frame's token", {false, panel_token}},
      {"no token", {true, ""}},
      {"a wrong token", {true, "0123456789abcdef0123456789abcdef"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call_from(main, c.from, "shell:app|version").error(), refused) << c.what;

  // A foreign document follows: the panel's token has expired, and the new document is judged
  // by its own address.
  ASSERT_TRUE(main.navigate("https://foreign.example/"));
  EXPECT_NE(page(main).token(), panel_token);
  EXPECT_EQ(call_from(main, {true, panel_token}, "shell:app|version").error(), refused);
  EXPECT_EQ(call(main, "shell:app|version").error(), refused);

  // Between a commit and the new document's announcement nothing is admitted; the first
  // announcement counts and a second one is ignored, so a document cannot claim another address.
  app->top_document_committed(*main.impl());
  EXPECT_EQ(app->top_document(*main.impl()), nullptr);
  EXPECT_EQ(call_from(main, {true, page(main).token()}, "shell:app|version").error(), refused);
  const std::string fresh(32, 'a'), claim(32, 'b');
  ASSERT_TRUE(app->top_document_started(*main.impl(), fresh, "https://foreign.example/x"));
  EXPECT_FALSE(app->top_document_started(*main.impl(), claim, "https://localhost/app"));
  EXPECT_EQ(app->top_document(*main.impl())->address, "https://foreign.example/x");
  EXPECT_EQ(call_from(main, {true, claim}, "shell:app|version").error(), refused);
  // A token too short to be a secret is no credential.
  app->top_document_committed(*main.impl());
  EXPECT_FALSE(app->top_document_started(*main.impl(), "short", "https://localhost/app"));
}

TEST_F(Fixture, ListenersBelongToTheDocumentThatAsked) {
  auto main = open("main", "https://localhost/app");
  auto first = call(main, "shell:event|listen", {{"event", "tick"}});
  ASSERT_TRUE(first) << first.error();
  const std::string first_token = page(main).token();

  // Reloading the same address is a new document: it starts with no listeners.
  ASSERT_TRUE(main.navigate("https://localhost/app"));
  app->emit("tick", 1);
  backend->pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(page(main).state.events.empty());

  auto second = call(main, "shell:event|listen", {{"event", "tick"}});
  ASSERT_TRUE(second) << second.error();
  // An id of the earlier document's listener removes nothing of this one's.
  ASSERT_TRUE(call(main, "shell:event|unlisten", {{"id", *first}}));
  app->emit_to("main", "tick", 2);
  const auto& events = page(main).state.events;
  backend->pump_until([&] { return !events.empty(); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, page(main).token());
  EXPECT_NE(events[0].first, first_token);

  // An event already on its way to the main thread when the document changes is dropped.
  std::thread([&] { app->emit("tick", 3); }).join();
  ASSERT_TRUE(main.navigate("https://localhost/other"));
  backend->pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(Fixture, WindowQueries) {
  auto main = open("main", "https://localhost/app");
  ASSERT_TRUE(main.set_inner_size(700, 500));
  EXPECT_EQ(*call(main, "shell:window|inner_size"), (Json{{"width", 700}, {"height", 500}}));
  EXPECT_EQ(*call(main, "shell:window|is_maximized"), false);
  ASSERT_TRUE(call(main, "shell:window|toggle_maximize"));
  EXPECT_EQ(*call(main, "shell:window|is_maximized"), true);
  EXPECT_EQ(*call(main, "shell:window|list"), Json::array({"main"}));
}

TEST(CallArgs, DeepNestingIsRefusedBeforeAnythingIsBuilt) {
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "0";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const std::string refused =
      "invalid args for command `shell:event|emit`: nested deeper than 256 levels";
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {nested(kMaxArgsDepth, "[", "]"), true},
      {nested(kMaxArgsDepth + 1, "[", "]"), false},
      {nested(100000, "[", "]"), false},
      {"{\"event\":\"e\",\"payload\":" + nested(kMaxArgsDepth, "{\"a\":", "}") + "}", false},
      // Brackets inside strings, escaped quotes included, are text, not nesting.
      {"{\"event\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}", true},
      // An escaped backslash does not hide the quote after it; what follows the string counts.
      {"[\"a\\\\\"," + nested(kMaxArgsDepth, "[", "]") + "]", false},
      // An unterminated string, ending in a backslash or not, is text to the end.
      {"[\"abc\\", true},
      {"[\"" + std::string(1000, '['), true},
  };
  for (const auto& c : cases) {
    // Text that passes the depth check may still fail as JSON (the unterminated strings).
    auto r = parse_call_args("shell:event|emit", c.text);
    EXPECT_EQ(!r && r.error() == refused, !c.ok) << c.text.substr(0, 40);
  }
  EXPECT_EQ(*parse_call_args("x", "{\"a\": [1, {\"b\": null}]}"),
            (Json{{"a", {1, {{"b", nullptr}}}}}));
}

// Text that is not JSON is refused with the parser's reason, never read as arguments without
// keys (which would tell the page that a key it sent is missing).
TEST(CallArgs, TextThatIsNotJsonIsRefusedWithTheParsersReason) {
  auto cut = parse_call_args("shell:path|join", "{\"paths\": ");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(),
            "invalid args for command `shell:path|join`: malformed JSON: parse error at line 1, "
            "column 11: syntax error while parsing value - unexpected end of input; expected "
            "'[', '{', or a literal");
  const std::string prefix = "invalid args for command `x`: malformed JSON: parse error at ";
  for (const std::string text :
       {"", "{\"a\":1,}", "[1] [2]", "\"\xff\"", "{\"a\":NaN}", "[\"abc\\"}) {
    auto r = parse_call_args("x", text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
  }
}

TEST_F(Fixture, PathUtilities) {
  auto main = open("main", "https://localhost/app");
  EXPECT_EQ(*call(main, "shell:path|join", {{"paths", {"a/b", "../c", "", "d/"}}}), "a/c/d");
  EXPECT_EQ(*call(main, "shell:path|normalize", {{"path", "/x/./y/../../.."}}), "/");
  EXPECT_EQ(*call(main, "shell:path|dirname", {{"path", "/a/b/c.txt"}}), "/a/b");
  EXPECT_EQ(*call(main, "shell:path|basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}), "c");
  EXPECT_EQ(*call(main, "shell:path|extname", {{"path", "/a/b.tar.gz"}}), "gz");
  EXPECT_EQ(*call(main, "shell:path|is_absolute", {{"path", "rel"}}), false);
  EXPECT_FALSE(call(main, "shell:path|join", {{"paths", "a"}}).has_value());
}

}  // namespace
}  // namespace vq::shell

TEST(CallArgs, ByteBodiesCrossTheChannelAsOneCharacterPerByte) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    std::string utf8;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"", Bytes{}},
      {std::string("\0\x01"
                   "A",
                   3),
       Bytes{0, 1, 'A'}},
      {"\xC2\x80\xC3\xBF", Bytes{0x80, 0xFF}},  // U+0080 and U+00FF
      {"\xC4\x80", std::nullopt},               // U+0100 is no byte
      {"\xFF", std::nullopt},                   // not UTF-8
      {"\xC3", std::nullopt},                   // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.utf8));
    EXPECT_EQ(vq::shell::bytes_from_byte_text(c.utf8), c.bytes);
  }
}
