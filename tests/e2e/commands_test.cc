// Page commands through the real engine: what the access check admits and refuses, the window
// commands, and the second instance.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "tests/e2e/harness/e2e.h"

namespace vq::e2e {
namespace {

constexpr char kPanelUrl[] = "https://localhost/app/shop-store?standalone=1&sv=1.0.0.12";

Json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Every command name the permission manifest knows: the program's own and the shell's groups.
std::vector<std::string> manifest_command_names() {
  const std::filesystem::path dir = VQ_SOURCE_DIR "/manifest/permissions";
  std::vector<std::string> names;
  // Held by name: a range-for over a member of a temporary would read freed memory.
  const Json commands = read_json(dir / "commands.json");
  for (const auto& c : commands["commands"]) names.push_back(c);
  for (const auto& e : std::filesystem::directory_iterator(dir / "groups")) {
    Json group = read_json(e.path());
    for (const auto& c : group["commands"])
      names.push_back("shell:" + group["group"].get<std::string>() + "|" + c.get<std::string>());
  }
  return names;
}

// Runs every call in one go in the page; name -> {ok, value} or {ok: false, error}.
std::string invoke_all_script(const std::vector<std::string>& names) {
  return "const names = " + js(names) +
         ";\n"
         "const out = {};\n"
         "for (const n of names) {\n"
         "  try { out[n] = {ok: true, value: await window.__VQ_SHELL__.invoke(n, {})}; }\n"
         "  catch (e) { out[n] = {ok: false, error: String(e)}; }\n"
         "}\n"
         "return out;";
}

bool contains(const Json& list, const std::string& item) {
  return list.is_array() && std::find(list.begin(), list.end(), Json(item)) != list.end();
}

class Commands : public E2eTest {
 protected:
  // The program on the panel page, with a speech program that exists.
  Agent start_on_panel() {
    sandbox().add_fake_which();
    sandbox().add_recording_fake("spd-say");
    program_ = &start_program({platform().panel_address()});
    return page_at(platform().panel_address());
  }
  Program* program_ = nullptr;
  std::string panel_page(const std::string& query) {
    return platform().origin() + "/app/shop-store?" + query;
  }
};

TEST_F(Commands, MainWindowAnswersEveryBuiltCommand) {
  Agent main = start_on_panel();
  ASSERT_FALSE(main.id.empty());
  const std::string foreign = "https://127.0.0.1:" + std::to_string(platform().https_port()) + "/";

  struct Case {
    std::string cmd;
    Json args;
    bool ok;
    Json expected;  // the value, or the failure text
  };
  const std::vector<Case> cases = {
      {"tts_available", Json::object(), true, true},
      {"tts_stop", Json::object(), true, nullptr},
      {"tts_speak", {{"text", "salaam"}}, true, nullptr},
      {"varqo_gate_open", Json::object(), true, nullptr},
      {"varqo_gate_show", Json::object(), true, nullptr},
      {"varqo_app_ready", Json::object(), true, nullptr},
      {"varqo_window_ctl", {{"op", "front"}}, true, nullptr},
      {"varqo_window_ctl", {{"op", "Size"}}, false, "varqo_window_ctl: unknown op"},
      {"varqo_open_window",
       {{"url", panel_page("w=extra")}, {"label", "private-extra"}},
       true,
       nullptr},
      {"varqo_open_window", {{"url", foreign}}, false, "varqo_open_window: foreign host refused"},
      {"varqo_open_window", {{"url", "no address"}}, false, "varqo_open_window: bad address"},
      {"varqo_open_app_window", {{"url", "http://localhost/"}}, false, "foreign host refused"},
      {"varqo_open_app_window", {{"url", "no address"}}, false, "bad address"},
      {"shell:app|identifier", Json::object(), true, "io.varqo.desktop.shop-store"},
      {"shell:window|title", Json::object(), true, "Korvane"},
      {"xelva_set_options", Json::object(), false, "Command xelva_set_options not found"},
      {"xelva_devtools", Json::object(), false, "Command xelva_devtools not found"},
      {"xelva_private_window", Json::object(), false, "Command xelva_private_window not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    EvalResult r = invoke(main, c.cmd, c.args);
    if (c.ok)
      EXPECT_TRUE(Answered(r, c.expected));
    else
      EXPECT_TRUE(FailedWith(r, c.expected.get<std::string>()));
  }

  // The further window exists and has its page.
  Agent extra = page_containing("w=extra");
  EXPECT_FALSE(extra.id.empty());
  EvalResult labels = invoke(main, "shell:window|list");
  EXPECT_TRUE(labels.ok && contains(labels.value, "private-extra")) << describe(labels);

  // The speech commands reached the speech program: a cancel, then the text at rate 1.0.
  const auto calls = sandbox().calls("spd-say");
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"-C"}));  // tts_stop
  EXPECT_EQ(calls[1], (std::vector<std::string>{"-C"}));  // tts_speak's cancel
  EXPECT_EQ(calls[2], (std::vector<std::string>{"-r", "0", "--", "salaam"}));
}

TEST_F(Commands, DefaultLabelWindowIsRefusedEveryCommand) {
  Agent main = start_on_panel();
  ASSERT_FALSE(main.id.empty());
  ASSERT_TRUE(
      Answered(invoke(main, "varqo_open_window", {{"url", panel_page("w=game")}}), nullptr));
  Agent game = page_containing("w=game");
  ASSERT_FALSE(game.id.empty());

  EvalResult labels = invoke(main, "shell:window|list");
  EXPECT_TRUE(labels.ok && contains(labels.value, "varqo-game")) << describe(labels);
  // A further window's globals: PANEL_URL whatever it opened, and no boot language.
  EvalResult globals = hub().eval(
      game.id, "return {panel: window.__VQ_PANEL_URL, hasLang: '__VQ_BOOT_LANG' in window};");
  EXPECT_TRUE(Answered(globals, {{"panel", kPanelUrl}, {"hasLang", false}}));

  std::vector<std::string> names = manifest_command_names();
  names.push_back("no_such_command");
  EvalResult all = hub().eval(game.id, invoke_all_script(names));
  ASSERT_TRUE(all.ok) << describe(all);
  for (const auto& name : names) {
    const Json& r = all.value[name];
    EXPECT_EQ(r, (Json{{"ok", false}, {"error", "Command " + name + " not allowed by ACL"}}))
        << name;
  }
  // The same calls are admitted in the main window: the refusal is the label's.
  EvalResult from_main = invoke(main, "shell:window|is_visible");
  EXPECT_TRUE(Answered(from_main, true));
}

TEST_F(Commands, PrivateWindowIsAdmittedAndSizedByItsPage) {
  Agent main = start_on_panel();
  ASSERT_FALSE(main.id.empty());
  ASSERT_TRUE(Answered(
      invoke(main, "varqo_open_window", {{"url", panel_page("w=private")}, {"label", "private-x"}}),
      nullptr));
  Agent priv = page_containing("w=private");
  ASSERT_FALSE(priv.id.empty());

  EXPECT_TRUE(Answered(invoke(priv, "shell:window|title"), "وارقو"));
  EXPECT_TRUE(Answered(invoke(priv, "tts_available"), true));
  // Admitted, but no window other than "main" is the program's own page.
  EXPECT_TRUE(FailedWith(invoke(priv, "varqo_app_ready"), "ready: not the application's own page"));

  // A width below the minimum becomes 320; the height is the default 800.
  ASSERT_TRUE(
      Answered(invoke(priv, "varqo_window_ctl", {{"op", "size"}, {"width", 100}}), nullptr));
  EXPECT_EQ(poll_until(priv, "shell:window|inner_size", {{"width", 320}, {"height", 800}}),
            (Json{{"width", 320}, {"height", 800}}));
  EXPECT_TRUE(Answered(invoke(priv, "shell:window|is_maximized"), false));
  std::this_thread::sleep_for(milliseconds(300));
  screenshot("private-x");
}

TEST_F(Commands, HttpPageAndForeignHostAreRefused) {
  Agent main = start_on_panel();
  ASSERT_FALSE(main.id.empty());
  const std::string port = std::to_string(platform().https_port());
  struct Place {
    std::string address;
    bool admitted;
  };
  // The main window is taken to each address in turn, the last one back on the platform host.
  const std::vector<Place> places = {
      {"http://localhost:" + std::to_string(platform().plain_port()) + "/app/shop-store?via=http",
       false},
      {"https://127.0.0.1:" + port + "/app/shop-store?via=foreign", false},
      {platform().origin() + "/app/shop-store?via=home", true},
  };
  Agent here = main;
  for (const auto& place : places) {
    SCOPED_TRACE(place.address);
    const std::uint64_t after = hub().last_serial();
    ASSERT_TRUE(Answered(
        hub().eval(here.id, "return window.__vqAgent.navigateSoon(" + js(place.address) + ");"),
        true));
    here = page_at(place.address, after);
    ASSERT_FALSE(here.id.empty());
    for (const std::string cmd : {"tts_available", "shell:window|is_maximized"}) {
      EvalResult r = invoke(here, cmd);
      if (place.admitted)
        EXPECT_TRUE(r.ok) << cmd << ": " << describe(r);
      else
        EXPECT_TRUE(FailedWith(r, "Command " + std::string(cmd) + " not allowed by ACL"));
    }
  }
}

TEST_F(Commands, DeeplyNestedArgumentsAreRefusedAndTheProgramGoesOn) {
  Agent main = start_on_panel();
  ASSERT_FALSE(main.id.empty());
  // The engine's own JSON.stringify gives up long before such depths, but a page can hand the
  // shell any text it likes: here straight through the document event that the page API itself
  // uses. A listener makes the shell print the payload too.
  const std::string emit_nested = R"(
    await window.__VQ_SHELL__.listen("deep", () => {});
    const depth = DEPTH;
    const text = '{"event":"deep","payload":' + "[".repeat(depth) + "0" + "]".repeat(depth) + "}";
    const cmd = "shell:event|emit";
    const id = "deep-" + depth;
    const reply = new Promise((resolve) => {
      document.addEventListener("__vq_reply", function on(e) {
        if (typeof e.detail !== "string" || !e.detail.startsWith(id + ":")) return;
        document.removeEventListener("__vq_reply", on);
        const body = e.detail.slice(id.length + 1);
        resolve(body[0] === "o" ? {ok: true, value: JSON.parse(body.slice(1))}
                                : {ok: false, error: body.slice(1)});
      });
    });
    document.dispatchEvent(new CustomEvent("__vq_call",
                                           {detail: id + ":j" + cmd.length + ":" + cmd + text}));
    return await reply;)";
  auto with_depth = [&](int depth) {
    std::string code = emit_nested;
    code.replace(code.find("DEPTH"), 5, std::to_string(depth));
    return hub().eval(main.id, code);
  };
  EvalResult deep = with_depth(100000);
  ASSERT_TRUE(deep.ok) << describe(deep);
  EXPECT_EQ(deep.value,
            (Json{{"ok", false},
                  {"error",
                   "invalid args for command `shell:event|emit`: nested deeper than 256 levels"}}));
  // Within the limit the payload is an event like any other, and the program still answers.
  EvalResult shallow = with_depth(200);
  EXPECT_TRUE(Answered(shallow, {{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(Answered(invoke(main, "shell:app|identifier"), "io.varqo.desktop.shop-store"));
  EXPECT_TRUE(program_->running());
}

TEST_F(Commands, LongCallsArriveWholeInEveryCharacter) {
  Agent main = start_on_panel();
  ASSERT_FALSE(main.id.empty());
  // Over 256 Ki characters a call crosses in parts. The payload comes back as an event: here a
  // pair of surrogates falls where the first part would end, with characters of two and three
  // UTF-8 bytes all along the rest.
  EXPECT_TRUE(Answered(hub().eval(main.id, R"(
    const shell = window.__VQ_SHELL__;
    const heard = new Promise((resolve) => shell.listen("long", (e) => resolve(e.payload)));
    const before = '{"event":"long","payload":"'.length;
    const payload = "a".repeat(256 * 1024 - 1 - before) + "\u{1F600}" + "é中".repeat(200000) +
                    "\u{1F600}z";
    await shell.invoke("shell:event|emit", {event: "long", payload});
    const back = await heard;
    if (back === payload) return "same";
    let i = 0;
    while (back[i] === payload[i]) i++;
    return "differs at " + i + " of " + payload.length;)"),
                       "same"));
  EXPECT_TRUE(Answered(invoke(main, "shell:app|identifier"), "io.varqo.desktop.shop-store"));
}

// document.open() erases the page's listeners on the document, the page API's among them, and
// the engine takes the rewritten document for a new one, which has announced no credential. A
// call on its way is still answered, and later calls are refused at once: none is left waiting.
TEST_F(Commands, CallsAroundDocumentOpenAreAllAnswered) {
  Agent main = start_on_panel();
  ASSERT_FALSE(main.id.empty());
  EXPECT_TRUE(Answered(
      hub().eval(main.id, R"(
    const shell = window.__VQ_SHELL__;
    const outcome = (p) => Promise.race([
      p.then((v) => ({ok: true, value: v}), (e) => ({ok: false, error: String(e)})),
      new Promise((resolve) => setTimeout(() => resolve("no answer"), 3000))]);
    const onItsWay = shell.invoke("shell:app|identifier", {});
    document.open();
    document.write("<!doctype html><title>rewritten</title><p>rewritten</p>");
    document.close();
    return {onItsWay: await outcome(onItsWay),
            after: await outcome(shell.invoke("shell:app|identifier", {})),
            title: document.title};)"),
      {{"onItsWay", {{"ok", true}, {"value", "io.varqo.desktop.shop-store"}}},
       {"after", {{"ok", false}, {"error", "Command shell:app|identifier not allowed by ACL"}}},
       {"title", "rewritten"}}));
  EXPECT_TRUE(program_->running());
}

TEST_F(Commands, FurtherWindowsComeAndGoWhilePagesCallAndEmit) {
  Agent main = start_on_panel();
  ASSERT_FALSE(main.id.empty());
  // All along, the main page sends events to every listener and to the further window.
  ASSERT_TRUE(Answered(hub().eval(main.id, R"(
    const shell = window.__VQ_SHELL__;
    window.__ticks = setInterval(() => {
      shell.invoke("shell:event|emit", {event: "tick", payload: {at: Date.now()}}).catch(() => {});
      shell.invoke("shell:event|emit_to", {target: "private-churn", event: "tick", payload: 1})
          .catch(() => {});
    }, 10);
    return true;)"),
                       true));
  // The further page listens, keeps calls in flight, and closes its own window in the middle
  // of a burst; the answers that can no longer be delivered are dropped.
  const std::string churn = R"(
    const shell = window.__VQ_SHELL__;
    await shell.listen("tick", () => {});
    const burst = (n) => {
      for (let i = 0; i < n; ++i) {
        shell.invoke("shell:window|inner_size", {}).catch(() => {});
        shell.invoke("varqo_window_ctl", {op: "size", width: 600 + i}).catch(() => {});
        shell.invoke("shell:event|emit", {event: "tick", payload: i}).catch(() => {});
      }
    };
    burst(10);
    setTimeout(() => {
      burst(10);
      shell.invoke("varqo_window_ctl", {op: "close"});
      burst(10);
    }, 300);
    return true;)";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string mark = "churn=" + std::to_string(round);
    ASSERT_TRUE(Answered(
        invoke(main, "varqo_open_window", {{"url", panel_page(mark)}, {"label", "private-churn"}}),
        nullptr));
    Agent further = page_containing(mark);
    ASSERT_FALSE(further.id.empty());
    EXPECT_TRUE(Answered(hub().eval(further.id, churn), true));
    // The label is used again only once the window is gone.
    EXPECT_EQ(poll_until(main, "shell:window|list", Json::array({"main"})), Json::array({"main"}));
  }
  EXPECT_TRUE(program_->running());
  EXPECT_TRUE(Answered(invoke(main, "shell:app|identifier"), "io.varqo.desktop.shop-store"));
}

TEST_F(Commands, OpenAppWindowStartsASecondInstanceWithOneArgument) {
  Agent main = start_on_panel();
  ASSERT_FALSE(main.id.empty());
  std::random_device rd;
  const std::string nonce = std::to_string(rd());
  const std::string port = std::to_string(platform().https_port());
  // The host in capitals: the second instance gets the address as the parser writes it.
  const std::string asked = "https://LOCALHOST:" + port + "/app/shop-store?standalone=1&n=" + nonce;
  const std::string parsed =
      "https://localhost:" + port + "/app/shop-store?standalone=1&n=" + nonce;

  ASSERT_TRUE(Answered(invoke(main, "varqo_open_app_window", {{"url", asked}}), nullptr));
  Agent second = page_at(parsed);
  ASSERT_FALSE(second.id.empty());

  // Its own process, started by the first with exactly one argument.
  std::vector<pid_t> instances = program_->instances();
  ASSERT_EQ(instances.size(), 2u);
  const pid_t first = program_->pid();
  const pid_t other = instances[0] == first ? instances[1] : instances[0];
  EXPECT_EQ(process_parent(other), first);
  const std::vector<std::string> argv = process_cmdline(other);
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[1], parsed);

  // It opened the address in its own main window, which holds it as its start address.
  EXPECT_TRUE(Answered(invoke(second, "shell:window|list"), Json::array({"main"})));
  EXPECT_TRUE(Answered(hub().eval(second.id, "return window.__VQ_PANEL_URL;"), parsed));
  EXPECT_TRUE(Answered(invoke(second, "varqo_app_ready"), nullptr));
  // The first process opened no window of its own for it.
  EXPECT_TRUE(Answered(invoke(main, "shell:window|list"), Json::array({"main"})));
  std::this_thread::sleep_for(milliseconds(300));
  screenshot("two-instances");

  // When the second instance ends, the first reaps it: no zombie stays behind.
  ASSERT_EQ(::kill(other, SIGTERM), 0);
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (process_state(other) != 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(process_state(other), 0)
      << "the second instance stays in state " << process_state(other) << " under pid "
      << process_parent(other);
  EXPECT_TRUE(program_->running());
}

}  // namespace
}  // namespace vq::e2e
