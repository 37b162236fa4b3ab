// The offline page, the bridge's speech relay and its scope guard, in the real program.
#include <thread>

#include "tests/e2e/harness/e2e.h"

namespace vq::e2e {
namespace {

bool contains_text(const Json& list, const std::string& text) {
  if (!list.is_array()) return false;
  for (const auto& item : list)
    if (item == text) return true;
  return false;
}

class OfflinePage : public E2eTest {};

TEST_F(OfflinePage, ShownForAClosedPortAndLeftWhenTheServerComesUp) {
  const int port = free_port();
  ASSERT_GT(port, 0);
  const std::string path = "/app/shop-store?standalone=1&sv=1.0.0.12";
  const std::string start = "https://localhost:" + std::to_string(port) + path;
  // A Persian user interface, so the page shows the Persian display name.
  start_program({start}, {{"LANG", "fa_IR.UTF-8"}});

  auto offline = hub().wait_for(
      [](const Agent& a) {
        return a.stage() == "load" && a.facts.value("small", Json()).is_string();
      },
      kPageDeadline);
  ASSERT_TRUE(offline) << "no offline page was shown";
  EXPECT_EQ(offline->facts["title"], "کوروانه");
  EXPECT_EQ(offline->facts["h1"], "کوروانه");
  EXPECT_EQ(offline->facts["small"], "کدِ خطا · error 12");
  EXPECT_EQ(offline->facts["panelUrl"], start);
  std::this_thread::sleep_for(milliseconds(500));  // let it paint
  screenshot("offline");

  // The server comes up on the start address's port; within about one retry interval (10 s)
  // the window is back on the start address.
  const std::uint64_t after = hub().last_serial();
  ASSERT_TRUE(platform().start_https_on(port)) << "port " << port << " was taken meanwhile";
  EXPECT_TRUE(platform().wait_request(
      [&](const SeenRequest& r) { return r.port == port && r.target == path; },
      std::chrono::seconds(25)))
      << "the offline page did not retry the start address";
  Agent page = page_at(start, after);
  ASSERT_FALSE(page.id.empty());
  EvalResult title = hub().eval(page.id, "return document.title;");
  EXPECT_TRUE(Answered(title, "Varqo shop-store (test panel)"));
  std::this_thread::sleep_for(milliseconds(300));
  screenshot("back-online");
}

TEST_F(OfflinePage, ShownForACertificateOfTheTestCaThatNamesAnotherHost) {
  // A server on the platform host whose certificate the test CA issued for other.example.
  const int port = free_port();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(platform().start_https_on(port, "other-host"));
  start_program({platform().panel_address()});
  // The platform's own certificate, from the same CA, names the host: that page loads.
  Agent page = page_at(platform().panel_address());
  ASSERT_FALSE(page.id.empty());

  const std::string wrong =
      "https://localhost:" + std::to_string(port) + "/app/shop-store?standalone=1&cert=other";
  const std::uint64_t after = hub().last_serial();
  ASSERT_TRUE(Answered(
      hub().eval(page.id, "return window.__vqAgent.navigateSoon(" + js(wrong) + ");"), true));
  auto offline = hub().wait_for(
      [](const Agent& a) {
        return a.stage() == "load" && a.facts.value("small", Json()).is_string();
      },
      kPageDeadline, after);
  ASSERT_TRUE(offline) << "no offline page was shown";
  EXPECT_EQ(offline->facts["h1"], "Korvane");
  EXPECT_TRUE(offline->facts["small"].get<std::string>().starts_with("کدِ خطا · error "))
      << offline->facts["small"];
  // The page itself was never asked for: the connection ended at the certificate.
  for (const auto& r : platform().requests()) EXPECT_NE(r.port, port) << r.target;
  std::this_thread::sleep_for(milliseconds(300));
  screenshot("wrong-host-certificate");
}

// Posts `message` to the page's own window, as a panel does to its parent in a desktop window.
std::string post_script(const Json& message) {
  return "window.postMessage(" + js(message) + ", '*'); return true;";
}

// Pings the bridge and waits up to five seconds for its pong; the pong's origin, or null.
constexpr char kPingScript[] = R"(
  return await new Promise((resolve) => {
    const on = (ev) => {
      if (ev.data && ev.data.type === "varqo.tts.pong") {
        removeEventListener("message", on);
        resolve({origin: ev.origin, fromSelf: ev.source === window});
      }
    };
    addEventListener("message", on);
    window.postMessage({type: "varqo.tts.ping"}, "*");
    setTimeout(() => resolve(null), 5000);
  });)";

class SpeechRelay : public E2eTest {
 protected:
  Agent start_on_panel(bool with_speech_program) {
    sandbox().add_fake_which();
    if (with_speech_program) sandbox().add_recording_fake("spd-say");
    start_program({platform().panel_address()});
    return page_at(platform().panel_address());
  }

  // Waits until the fake speech program has been asked to speak a text holding `part`.
  std::optional<std::vector<std::string>> wait_spoken(const std::string& part,
                                                      milliseconds within = kStateDeadline) {
    const auto end = Clock::now() + within;
    do {
      for (const auto& call : sandbox().calls("spd-say"))
        if (!call.empty() && call.back().find(part) != std::string::npos) return call;
      std::this_thread::sleep_for(milliseconds(100));
    } while (Clock::now() < end);
    return std::nullopt;
  }
};

TEST_F(SpeechRelay, PanelMessagesReachTheSpeechProgram) {
  Agent page = start_on_panel(true);
  ASSERT_FALSE(page.id.empty());

  ASSERT_TRUE(Answered(hub().eval(page.id, post_script({{"type", "varqo.tts.speak"},
                                                        {"text", "  سلام، دنیا  "},
                                                        {"lang", "en_US"},
                                                        {"rate", 1.5}})),
                       true));
  auto spoken = wait_spoken("سلام");
  ASSERT_TRUE(spoken) << "nothing was spoken";
  // The relay trims the text; the command cancels, then speaks at rate 50 in "en".
  EXPECT_EQ(*spoken, (std::vector<std::string>{"-r", "50", "-l", "en", "--", "سلام، دنیا"}));
  const auto calls = sandbox().calls("spd-say");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"-C"}));

  // Without lang and rate: Persian at the normal rate.
  ASSERT_TRUE(Answered(
      hub().eval(page.id, post_script({{"type", "varqo.tts.speak"}, {"text", "-dash first"}})),
      true));
  spoken = wait_spoken("dash first");
  ASSERT_TRUE(spoken);
  EXPECT_EQ(*spoken, (std::vector<std::string>{"-r", "0", "-l", "fa", "--", "-dash first"}));

  EvalResult pong = hub().eval(page.id, kPingScript);
  ASSERT_TRUE(pong.ok) << describe(pong);
  EXPECT_EQ(pong.value, (Json{{"origin", platform().origin()}, {"fromSelf", true}}));
}

TEST_F(SpeechRelay, OpaqueOriginFrameIsIgnored) {
  Agent page = start_on_panel(true);
  ASSERT_FALSE(page.id.empty());
  // A sandboxed frame has an opaque origin ("null"). It asks to speak and pings; the page
  // records which speech messages passed by, and the frame reports any pong it gets.
  const std::string frame = R"(
    window.__seen = [];
    window.__framePong = false;
    addEventListener("message", (ev) => {
      if (ev.data && typeof ev.data.type === "string" && ev.data.type.startsWith("varqo.tts."))
        window.__seen.push(ev.origin + " " + ev.data.type);
      if (ev.data && ev.data.type === "frame.got-pong") window.__framePong = true;
    });
    const f = document.createElement("iframe");
    f.setAttribute("sandbox", "allow-scripts");
    f.srcdoc = "<script>" +
      "addEventListener('message', function (ev) {" +
      "  if (ev.data && ev.data.type === 'varqo.tts.pong') parent.postMessage({type: 'frame.got-pong'}, '*');" +
      "});" +
      "parent.postMessage({type: 'varqo.tts.speak', text: 'from-frame'}, '*');" +
      "parent.postMessage({type: 'varqo.tts.ping'}, '*');" +
      "</scr" + "ipt>";
    document.body.appendChild(f);
    await new Promise((resolve) => f.addEventListener("load", resolve));
    return true;)";
  ASSERT_TRUE(Answered(hub().eval(page.id, frame), true));

  // A trusted message after the frame's: once it is spoken, the frame's had their turn.
  ASSERT_TRUE(Answered(
      hub().eval(page.id, post_script({{"type", "varqo.tts.speak"}, {"text", "from-page"}})),
      true));
  ASSERT_TRUE(wait_spoken("from-page"));
  std::this_thread::sleep_for(milliseconds(1500));

  EvalResult seen = hub().eval(page.id, "return {seen: window.__seen, pong: window.__framePong};");
  ASSERT_TRUE(seen.ok) << describe(seen);
  // The frame's messages did arrive, from the opaque origin.
  EXPECT_TRUE(contains_text(seen.value["seen"], "null varqo.tts.speak")) << seen.value.dump();
  EXPECT_TRUE(contains_text(seen.value["seen"], "null varqo.tts.ping")) << seen.value.dump();
  EXPECT_EQ(seen.value["pong"], false) << "the frame got a pong";
  for (const auto& call : sandbox().calls("spd-say"))
    for (const auto& arg : call) EXPECT_EQ(arg.find("from-frame"), std::string::npos);
}

TEST_F(SpeechRelay, PingGetsNoPongWithoutASpeechProgram) {
  Agent page = start_on_panel(false);
  ASSERT_FALSE(page.id.empty());
  EvalResult pong = hub().eval(page.id, kPingScript);
  EXPECT_TRUE(Answered(pong, nullptr)) << "a pong came although no speech program exists";
  EXPECT_TRUE(Answered(invoke(page, "tts_available"), false));
  EXPECT_TRUE(FailedWith(invoke(page, "tts_speak", {{"text", "x"}}), "no tts backend"));
}

class ScopeGuard : public E2eTest {};

TEST_F(ScopeGuard, LauncherLoadReturnsToTheStartAddressUntilTheFourthArrival) {
  const std::string start = platform().panel_address();
  const std::string launcher = platform().origin() + "/";
  start_program({start});
  Agent page = page_at(start);
  ASSERT_FALSE(page.id.empty());

  // Each arrival follows the previous bounce within a second or two, well inside 15 s.
  for (int arrival = 1; arrival <= 4; ++arrival) {
    SCOPED_TRACE("arrival " + std::to_string(arrival));
    const std::uint64_t after = hub().last_serial();
    const auto sent = Clock::now();
    ASSERT_TRUE(Answered(
        hub().eval(page.id, "return window.__vqAgent.navigateSoon(" + js(launcher) + ");"), true));
    ASSERT_TRUE(platform().wait_request(
        [&](const SeenRequest& r) { return r.path == "/" && r.at > sent; }, kPageDeadline))
        << "the launcher page was not loaded";
    if (arrival <= 3) {
      page = page_at(start, after);  // sent back
      ASSERT_FALSE(page.id.empty());
      EvalResult record =
          hub().eval(page.id, "return JSON.parse(sessionStorage.getItem('varqo.scope.bounce')).n;");
      EXPECT_TRUE(Answered(record, arrival));
    } else {
      Agent stays = page_at(launcher, after);
      ASSERT_FALSE(stays.id.empty());
      std::this_thread::sleep_for(std::chrono::seconds(3));
      EXPECT_TRUE(hub().alive(stays.id)) << "the launcher page did not stay";
      EXPECT_TRUE(Answered(hub().eval(stays.id, "return location.href;"), launcher));
    }
  }
  int returns = 0;
  for (const auto& r : platform().requests())
    if (r.target == "/app/shop-store?standalone=1&sv=1.0.0.12") ++returns;
  EXPECT_EQ(returns, 1 + 3) << "the start load and three bounces";
}

}  // namespace
}  // namespace vq::e2e
