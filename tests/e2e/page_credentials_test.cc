// Attacks on the page-call credential through the real engine: what a foreign document, a
// foreign frame in a panel page, and tampered built-ins can reach. Every refused attack must
// leave the speech program silent.
#include <thread>

#include "tests/e2e/harness/e2e.h"

namespace vq::e2e {
namespace {

std::string refused(const std::string& cmd) { return "Command " + cmd + " not allowed by ACL"; }

// Anything that could be a credential: a run of 32 hexadecimal digits.
constexpr char kTokenPattern[] = "/[0-9a-f]{32}/i";

// In the page: records every text that passes through the document's events, the message
// functions a page could wrap, and the prototypes a message object would touch; `seen` holds
// what was recorded, `restore()` puts everything back.
constexpr char kSnoop[] = R"js(
const seen = [];
const note = (what, v) => { try { seen.push(what + ":" + String(v)); } catch (e) {} };
const undo = [];
const swap = (obj, name, make) => {
  const had = Object.getOwnPropertyDescriptor(obj, name);
  Object.defineProperty(obj, name, Object.assign({configurable: true, writable: true},
                                                 {value: make(had && had.value)}));
  undo.push(() => had ? Object.defineProperty(obj, name, had) : delete obj[name]);
};
for (const ev of ["__vq_call", "__vq_reply", "__vq_event"]) {
  const l = (e) => note(ev, e.detail);
  window.addEventListener(ev, l, true);
  undo.push(() => window.removeEventListener(ev, l, true));
}
swap(EventTarget.prototype, "dispatchEvent", (orig) => function (e) {
  note("dispatch", e && e.type);
  return Reflect.apply(orig, this, [e]);
});
const handlers = window.webkit && window.webkit.messageHandlers;
const channel = handlers ? handlers.__vqipc : undefined;
if (channel) {
  swap(Object.getPrototypeOf(channel), "postMessage", (orig) => function (m) {
    note("post", JSON.stringify(m));
    return Reflect.apply(orig, this, [m]);
  });
}
for (const key of ["key", "token", "cmd", "json", "bytes", "m", "b"]) {
  Object.defineProperty(Object.prototype, key, {
    configurable: true,
    set(v) {
      note("set " + key, v);
      Object.defineProperty(this, key, {value: v, writable: true, enumerable: true,
                                        configurable: true});
    },
  });
  undo.push(() => delete Object.prototype[key]);
}
const restore = () => { while (undo.length) undo.pop()(); };
const leaked = () => seen.filter((s) => TOKEN.test(s));
)js";

std::string snoop() {
  std::string text = kSnoop;
  text.replace(text.find("TOKEN"), 5, kTokenPattern);
  return text;
}

// Runs `calls` (cmd, args) in the page; name -> {ok, value} or {ok: false, error}.
std::string calls_script(const Json& calls) {
  return "const out = {};\n"
         "for (const [cmd, args] of " +
         js(calls) +
         ") {\n"
         "  try { out[cmd] = {ok: true, value: await window.__VQ_SHELL__.invoke(cmd, args)}; }\n"
         "  catch (e) { out[cmd] = {ok: false, error: String(e)}; }\n"
         "}\n";
}

// Puts a frame of `frame_origin` into the agent's page, runs `code` in it, and returns what the
// frame's script answered.
std::string in_frame_script(const std::string& frame_origin, const std::string& code) {
  return "const got = new Promise((resolve) => window.addEventListener('message', (e) => {\n"
         "  if (e.data && e.data.vqFrameResult) resolve(e.data.vqFrameResult);\n"
         "}));\n"
         "const f = document.createElement('iframe');\n"
         "f.src = " +
         js(frame_origin + "/__agent/frame#") + " + encodeURIComponent(" + js(code) +
         ");\n"
         "document.body.appendChild(f);\n"
         "const r = await got;\n"
         "if (!r.ok) throw new Error('frame: ' + r.error);\n"
         "return r.value;";
}

class PageCredentials : public E2eTest {
 protected:
  Agent start_on_panel() {
    sandbox().add_fake_which();
    sandbox().add_recording_fake("spd-say");
    start_program({platform().panel_address()});
    return page_at(platform().panel_address());
  }
  // Takes the page to `address` and waits for the new document there.
  Agent go(const Agent& from, const std::string& address) {
    const std::uint64_t after = hub().last_serial();
    EXPECT_TRUE(Answered(
        hub().eval(from.id, "return window.__vqAgent.navigateSoon(" + js(address) + ");"), true));
    return page_at(address, after);
  }
  std::string foreign_origin() {
    return "https://127.0.0.1:" + std::to_string(platform().https_port());
  }
  std::string foreign_page() { return foreign_origin() + "/app/shop-store?attacker=1"; }
  void expect_silence() {
    // Give any call that slipped through the time to reach the speech program.
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_TRUE(sandbox().calls("spd-say").empty()) << "the speech program was called";
  }
};

// The attack of a foreign document one followed link away: it wraps whatever a call passes
// through, calls, then steps back in history to the panel page and replays from its own frame
// there everything it saw. Nothing it sees is a credential, and nothing it sends is admitted.
TEST_F(PageCredentials, ForeignDocumentAndItsFrameInThePanelGetNothing) {
  Agent panel = start_on_panel();
  ASSERT_FALSE(panel.id.empty());
  ASSERT_TRUE(Answered(invoke(panel, "tts_available"), true));

  Agent foreign = go(panel, foreign_page());
  ASSERT_FALSE(foreign.id.empty());
  const Json speak = {{"text", "spoken by the attacker"}};
  EvalResult attack = hub().eval(
      foreign.id, snoop() +
                      calls_script(Json::array({Json::array({"tts_speak", speak}),
                                                Json::array({"varqo_app_ready", Json::object()}),
                                                Json::array({"tts_available", Json::object()})})) +
                      "restore();\n"
                      "return {out, seen, leaked: leaked(), channel: typeof channel};");
  ASSERT_TRUE(attack.ok) << describe(attack);
  EXPECT_EQ(attack.value["channel"], "undefined") << "the page's world has the engine's channel";
  for (const std::string cmd : {"tts_speak", "varqo_app_ready", "tts_available"})
    EXPECT_EQ(attack.value["out"][cmd], (Json{{"ok", false}, {"error", refused(cmd)}})) << cmd;
  EXPECT_EQ(attack.value["leaked"], Json::array()) << attack.value["seen"].dump();
  const Json seen = attack.value["seen"];
  EXPECT_FALSE(seen.empty()) << "the snoop saw no call at all";

  // A history step back: a new panel document, which embeds the attacker's frame.
  const std::uint64_t after = hub().last_serial();
  ASSERT_TRUE(
      Answered(hub().eval(foreign.id, "setTimeout(() => history.back(), 150); return 1;"), 1));
  Agent back = page_at(platform().panel_address(), after);
  ASSERT_FALSE(back.id.empty());

  // The frame dispatches every call text the foreign document saw, and calls on its own.
  const std::string replay =
      "const replies = [];\n"
      "document.addEventListener('__vq_reply', (e) => replies.push(String(e.detail)));\n"
      "const handlers = window.webkit && window.webkit.messageHandlers;\n"
      "const channel = handlers && handlers.__vqipc;\n"
      "for (const s of " +
      js(seen) +
      ") {\n"
      "  if (s.startsWith('__vq_call:'))\n"
      "    document.dispatchEvent(new CustomEvent('__vq_call', "
      "{detail: s.slice('__vq_call:'.length), cancelable: true}));\n"
      "  if (s.startsWith('post:') && channel)\n"
      "    replies.push(String(await channel.postMessage(JSON.parse(s.slice(5))).catch(String)));\n"
      "}\n" +
      calls_script(Json::array({Json::array({"tts_speak", {{"text", "spoken by the frame"}}}),
                                Json::array({"varqo_app_ready", Json::object()}),
                                Json::array({"tts_available", Json::object()})})) +
      "await new Promise((r) => setTimeout(r, 300));\n"
      "return {out, replies, channel: typeof channel};";
  EvalResult framed = hub().eval(back.id, in_frame_script(foreign_origin(), replay));
  ASSERT_TRUE(framed.ok) << describe(framed);
  EXPECT_EQ(framed.value["channel"], "undefined");
  for (const std::string cmd : {"tts_speak", "varqo_app_ready", "tts_available"})
    EXPECT_EQ(framed.value["out"][cmd], (Json{{"ok", false}, {"error", refused(cmd)}})) << cmd;
  ASSERT_FALSE(framed.value["replies"].empty());
  for (const auto& reply : framed.value["replies"])
    EXPECT_NE(reply.get<std::string>().find("not allowed by ACL"), std::string::npos) << reply;

  // The panel's own calls are still answered.
  EXPECT_TRUE(Answered(invoke(back, "tts_available"), true));
  EXPECT_TRUE(Answered(invoke(back, "varqo_app_ready"), nullptr));
  expect_silence();
}

// Page scripts replace what the page API could rely on before its first call. The panel's calls
// keep their answers (byte bodies included); a foreign document's stay refused; neither sees a
// credential.
TEST_F(PageCredentials, TamperedBuiltInsNeitherBreakNorExposeCalls) {
  Agent panel = start_on_panel();
  ASSERT_FALSE(panel.id.empty());
  // Before the first call, fresh documents of each kind.
  panel = go(panel, platform().panel_address() + "&fresh=1");
  ASSERT_FALSE(panel.id.empty());

  struct Tampering {
    const char* what;
    const char* code;
  };
  const Tampering tamperings[] = {
      {"prototypes",
       "swap(Promise.prototype, 'then', (o) => function (a, b) { note('then', 1); "
       "return Reflect.apply(o, this, [a, b]); });\n"
       "Object.defineProperty(Array.prototype, '0', {configurable: true, set(v) {\n"
       "  Object.defineProperty(this, '0', {value: v, writable: true, enumerable: true,\n"
       "                                    configurable: true});\n"
       "  note('array', v);\n"
       "}});\n"
       "undo.push(() => delete Array.prototype[0]);\n"
       "swap(window, 'CustomEvent', () => function () { throw new Error('no events'); });\n"
       "swap(Uint8Array.prototype, 'constructor', () => Object);\n"},
      {"Function.prototype",
       "swap(Function.prototype, 'call', () => function () { throw new Error('no call'); });\n"
       "swap(Function.prototype, 'apply', () => function () { throw new Error('no apply'); });\n"
       "swap(Function.prototype, 'bind', () => function () { throw new Error('no bind'); });\n"
       "swap(Reflect, 'apply', () => function () { throw new Error('no apply'); });\n"},
      {"Map and JSON",
       "swap(window, 'Map', () => function () { throw new Error('no map'); });\n"
       "swap(Map.prototype, 'get', () => function () { note('map get', 1); });\n"
       "swap(JSON, 'parse', () => function (t) { note('parse', t); return 'forged'; });\n"
       "swap(JSON, 'stringify', () => function (v) { note('stringify', 1); return '{}'; });\n"
       "swap(String.prototype, 'slice', () => function () { return ''; });\n"
       "swap(ArrayBuffer, 'isView', () => function () { return false; });\n"},
  };
  const Json panel_calls = Json::array({Json::array({"shell:app|identifier", Json::object()}),
                                        Json::array({"tts_available", Json::object()})});
  // Byte bodies: Uint8Array, ArrayBuffer and DataView arrive as bytes.
  const std::string byte_calls =
      "const bytes = {};\n"
      "for (const [name, body] of [['stop', new Uint8Array([1, 2, 3])],\n"
      "                            ['speak', new ArrayBuffer(2)],\n"
      "                            ['view', new DataView(new ArrayBuffer(4), 1, 2)]]) {\n"
      "  const cmd = name === 'stop' ? 'tts_stop' : 'tts_speak';\n"
      "  try { bytes[name] = {ok: true, value: await window.__VQ_SHELL__.invoke(cmd, body)}; }\n"
      "  catch (e) { bytes[name] = {ok: false, error: String(e)}; }\n"
      "}\n";
  const std::string no_bytes =
      "invalid args `text` for command `tts_speak`: the call used a bytes payload, which this "
      "command does not take";
  for (const auto& t : tamperings) {
    SCOPED_TRACE(t.what);
    EvalResult r = hub().eval(panel.id, snoop() + t.code + calls_script(panel_calls) + byte_calls +
                                            "restore();\n"
                                            "return {out, bytes, leaked: leaked()};");
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.value["out"]["shell:app|identifier"],
              (Json{{"ok", true}, {"value", "io.varqo.desktop.shop-store"}}));
    EXPECT_EQ(r.value["out"]["tts_available"], (Json{{"ok", true}, {"value", true}}));
    EXPECT_EQ(r.value["bytes"]["stop"], (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(r.value["bytes"]["speak"], (Json{{"ok", false}, {"error", no_bytes}}));
    EXPECT_EQ(r.value["bytes"]["view"], (Json{{"ok", false}, {"error", no_bytes}}));
    EXPECT_EQ(r.value["leaked"], Json::array());
  }
  // tts_stop ran once per tampering; nothing was spoken.
  for (const auto& call : sandbox().calls("spd-say"))
    EXPECT_EQ(call, std::vector<std::string>{"-C"});

  Agent foreign = go(panel, foreign_page());
  ASSERT_FALSE(foreign.id.empty());
  const Json attack = Json::array({Json::array({"tts_speak", {{"text", "tampered"}}})});
  for (const auto& t : tamperings) {
    SCOPED_TRACE(t.what);
    EvalResult r = hub().eval(foreign.id, snoop() + t.code + calls_script(attack) +
                                              "restore();\nreturn {out, leaked: leaked()};");
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.value["out"]["tts_speak"], (Json{{"ok", false}, {"error", refused("tts_speak")}}));
    EXPECT_EQ(r.value["leaked"], Json::array());
  }
  std::this_thread::sleep_for(milliseconds(500));
  for (const auto& call : sandbox().calls("spd-say"))
    EXPECT_EQ(call, std::vector<std::string>{"-C"});
}

// A foreign document calls while it navigates to the panel page: whatever arrives after the
// panel's document began carries the foreign document's credential, and is refused like it.
TEST_F(PageCredentials, CallsRacingANavigationAreRefused) {
  Agent panel = start_on_panel();
  ASSERT_FALSE(panel.id.empty());
  Agent foreign = go(panel, foreign_page());
  ASSERT_FALSE(foreign.id.empty());
  const std::uint64_t after = hub().last_serial();
  std::string race = R"js(
const speak = () => window.__VQ_SHELL__.invoke('tts_speak', {text: 'racing'}).catch(() => {});
let error = null;
try { await window.__VQ_SHELL__.invoke('tts_speak', {text: 'racing'}); } catch (e) { error = String(e); }
setTimeout(() => {
  location.href = PANEL;
  setInterval(() => { for (let i = 0; i < 20; i++) speak(); }, 1);
  window.addEventListener('pagehide', () => { for (let i = 0; i < 50; i++) speak(); });
}, 100);
return error;
)js";
  race.replace(race.find("PANEL"), 5, js(platform().panel_address()));
  EvalResult first = hub().eval(foreign.id, race);
  EXPECT_TRUE(Answered(first, refused("tts_speak")));
  Agent back = page_at(platform().panel_address(), after);
  ASSERT_FALSE(back.id.empty());
  EXPECT_TRUE(Answered(invoke(back, "tts_available"), true));
  expect_silence();
}

// Listeners belong to the document that asked: an event emitted after the window moved on reaches
// nobody there, while a document that listens keeps getting its events.
TEST_F(PageCredentials, EventsReachOnlyTheDocumentThatListened) {
  Agent panel = start_on_panel();
  ASSERT_FALSE(panel.id.empty());
  const std::string listen =
      "window.__pings = [];\n"
      "await window.__VQ_SHELL__.listen('vq-e2e-ping', (e) => window.__pings.push(e.payload));\n"
      "return true;";
  const std::string pings = "await new Promise((r) => setTimeout(r, 300)); return window.__pings;";
  const auto emit = [&](const Agent& from, const Json& payload) {
    return invoke(from, "shell:event|emit", {{"event", "vq-e2e-ping"}, {"payload", payload}});
  };

  // The panel's own events work: it hears what it emitted.
  ASSERT_TRUE(Answered(hub().eval(panel.id, listen), true));
  ASSERT_TRUE(Answered(emit(panel, "first"), nullptr));
  EXPECT_TRUE(Answered(hub().eval(panel.id, pings), Json::array({"first"})));

  // A second window that listens too, and emits later.
  ASSERT_TRUE(Answered(
      invoke(panel, "varqo_open_window",
             {{"url", platform().origin() + "/app/shop-store?w=emitter"}, {"label", "private-e"}}),
      nullptr));
  Agent emitter = page_containing("w=emitter");
  ASSERT_FALSE(emitter.id.empty());
  ASSERT_TRUE(Answered(hub().eval(emitter.id, listen), true));

  // The main window moves on to a foreign document, which watches for any event text.
  Agent foreign = go(panel, foreign_page());
  ASSERT_FALSE(foreign.id.empty());
  ASSERT_TRUE(Answered(hub().eval(foreign.id,
                                  "window.__seen = [];\n"
                                  "for (const n of ['__vq_event', '__vq_reply'])\n"
                                  "  window.addEventListener(n, (e) => window.__seen.push("
                                  "String(e.detail)), true);\n"
                                  "return true;"),
                       true));
  EXPECT_TRUE(FailedWith(hub().eval(foreign.id, listen), refused("shell:event|listen")));

  ASSERT_TRUE(Answered(emit(emitter, {{"secret", "for the panel"}}), nullptr));
  EXPECT_TRUE(
      Answered(hub().eval(emitter.id, pings), Json::array({{{"secret", "for the panel"}}})));
  EXPECT_TRUE(Answered(hub().eval(foreign.id,
                                  "await new Promise((r) => setTimeout(r, 300));\n"
                                  "return window.__seen.filter((s) => "
                                  "s.includes('secret'));"),
                       Json::array()));
}

// Sub-frames are refused whatever they send, a frame of the panel's own origin included.
TEST_F(PageCredentials, SubFrameCallsAreRefused) {
  Agent panel = start_on_panel();
  ASSERT_FALSE(panel.id.empty());
  const std::string code =
      calls_script(Json::array({Json::array({"tts_available", Json::object()}),
                                Json::array({"shell:window|title", Json::object()}),
                                Json::array({"tts_speak", {{"text", "from a sub-frame"}}})})) +
      "return out;";
  EvalResult r = hub().eval(panel.id, in_frame_script(platform().origin(), code));
  ASSERT_TRUE(r.ok) << describe(r);
  for (const std::string cmd : {"tts_available", "shell:window|title", "tts_speak"})
    EXPECT_EQ(r.value[cmd], (Json{{"ok", false}, {"error", refused(cmd)}})) << cmd;
  EXPECT_TRUE(Answered(invoke(panel, "tts_available"), true));
  expect_silence();
}

}  // namespace
}  // namespace vq::e2e
