"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { pageLoader, fakeShell, settle } = require("./harness.js");

const loadPage = pageLoader("speech_relay");

const PANEL_ORIGIN = "https://app.varqo.ir";
// Objects made inside the page context have that context's prototypes; compare them as data.
const plain = (x) => JSON.parse(JSON.stringify(x));

function speakArgs(shell) {
  return shell.callsOf("tts_speak").map((c) => plain(c.args));
}

test("installs once per document and marks the desktop shell", () => {
  const page = loadPage({ shell: fakeShell() });
  assert.equal(page.win.__VARQO_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(page.win.__VARQO_DESKTOP__, true);
  assert.equal(page.listeners.length, 1);
  page.run();
  assert.equal(page.listeners.length, 1, "a second run adds no second listener");

  const preset = loadPage({ globals: { __VARQO_DESKTOP_BRIDGE_INSTALLED__: 1 } });
  assert.equal(preset.listeners.length, 0);
  assert.equal(preset.win.__VARQO_DESKTOP__, undefined);
});

test("speak: text cut to 400 code units and trimmed; blank text probes nothing", async () => {
  const shell = fakeShell();
  const page = loadPage({ shell });
  page.dispatch({ type: "varqo.tts.speak", text: " \n\t " }, PANEL_ORIGIN);
  page.dispatch({ type: "varqo.tts.speak" }, PANEL_ORIGIN);
  page.dispatch({ type: "varqo.tts.speak", text: 42 }, PANEL_ORIGIN);
  await settle();
  assert.equal(shell.calls.length, 0, "no probe, no speech");

  const long = "  " + "a".repeat(397) + " " + "b".repeat(100);
  page.dispatch({ type: "varqo.tts.speak", text: long }, PANEL_ORIGIN);
  await settle(); // the probe answers; from now on every speak goes through
  // A cut through a surrogate pair drops the lone half.
  page.dispatch({ type: "varqo.tts.speak", text: "c".repeat(399) + "\u{1F600}tail" }, PANEL_ORIGIN);
  await settle();
  const spoken = speakArgs(shell).map((a) => a.text);
  assert.deepEqual(spoken, ["a".repeat(397), "c".repeat(399)]);
});

test("a speak while the first probe is under way is dropped", async () => {
  const shell = fakeShell();
  const page = loadPage({ shell });
  page.dispatch({ type: "varqo.tts.speak", text: "first" }, PANEL_ORIGIN);
  page.dispatch({ type: "varqo.tts.speak", text: "second" }, PANEL_ORIGIN);
  await settle();
  assert.deepEqual(speakArgs(shell).map((a) => a.text), ["first"]);
});

test("speak: language and rate defaults", async () => {
  const shell = fakeShell();
  const page = loadPage({ shell });
  page.dispatch({ type: "varqo.tts.ping" }, PANEL_ORIGIN);
  await settle();
  const cases = [
    [{}, "fa-IR", 1.0],
    [{ lang: "" }, "", 1.0],
    [{ lang: "en-US" }, "en-US", 1.0],
    [{ lang: 7 }, "fa-IR", 1.0],
    [{ rate: 0 }, "fa-IR", 1.0],
    [{ rate: -1 }, "fa-IR", 1.0],
    [{ rate: 2.5 }, "fa-IR", 1.0],
    [{ rate: "1.5" }, "fa-IR", 1.0],
    [{ rate: NaN }, "fa-IR", 1.0],
    [{ rate: 2 }, "fa-IR", 2],
    [{ rate: 0.1 }, "fa-IR", 0.1],
    [{ rate: 1.25, lang: "ar" }, "ar", 1.25],
  ];
  for (const [fields] of cases) {
    page.dispatch(Object.assign({ type: "varqo.tts.speak", text: "hi" }, fields), PANEL_ORIGIN);
  }
  await settle();
  assert.deepEqual(
    speakArgs(shell),
    cases.map(([, lang, rate]) => ({ text: "hi", lang, rate }))
  );
  assert.equal(shell.callsOf("tts_available").length, 1, "one probe per document");
});

test("trusted origins", async () => {
  const cases = [
    ["https://app.varqo.ir", true], // the page's own origin
    ["https://varqo.ir", true],
    ["http://shop.varqo.ir:8080", true],
    ["wss://a.b.varqo.ir", true],
    ["http://localhost:5173", true],
    ["https://127.0.0.1:9", true],
    ["https://evilvarqo.ir", false],
    ["https://varqo.ir.example.com", false],
    ["https://example.com", false],
    ["http://[::1]:3000", false],
    ["null", false],
    ["", false],
    ["not an origin", false],
  ];
  for (const [origin, trusted] of cases) {
    const shell = fakeShell();
    const page = loadPage({ shell });
    page.dispatch({ type: "varqo.tts.speak", text: "x" }, origin);
    await settle();
    assert.equal(speakArgs(shell).length, trusted ? 1 : 0, origin);
  }

  // A page whose own origin is opaque trusts no opaque sender either.
  const shell = fakeShell();
  const opaque = loadPage({ shell, href: "about:blank" });
  opaque.dispatch({ type: "varqo.tts.speak", text: "x" }, "null");
  await settle();
  assert.equal(shell.calls.length, 0);
});

test("the build's domain decides, not a fixed one", async () => {
  const shell = fakeShell();
  const page = loadPage({ shell, domain: "example.org", href: "https://www.example.org/app/x" });
  page.dispatch({ type: "varqo.tts.speak", text: "x" }, "https://app.varqo.ir");
  page.dispatch({ type: "varqo.tts.speak", text: "y" }, "https://cdn.example.org");
  await settle();
  assert.deepEqual(speakArgs(shell).map((a) => a.text), ["y"]);
});

test("only varqo.tts. messages are read", async () => {
  const shell = fakeShell();
  const page = loadPage({ shell });
  for (const data of [
    null,
    "varqo.tts.ping",
    { type: "Varqo.tts.ping" },
    { type: "varqo.ttsping" },
    { type: "varqo.tts.unknown" },
    { type: ["varqo.tts.ping"] },
  ]) {
    page.dispatch(data, PANEL_ORIGIN);
  }
  await settle();
  assert.equal(shell.calls.length, 0);
  assert.equal(page.posted.length, 0);
});

test("ping: pong only once the probe answered true, to the asking window", async () => {
  let answer;
  const pending = new Promise((resolve) => (answer = resolve));
  const shell = fakeShell(() => pending);
  const page = loadPage({ shell });
  const frame = {
    got: [],
    postMessage(msg, targetOrigin) {
      this.got.push({ msg: plain(msg), targetOrigin });
    },
  };

  page.dispatch({ type: "varqo.tts.ping" }, "https://shop.varqo.ir", frame);
  page.dispatch({ type: "varqo.tts.ping" }, "https://shop.varqo.ir", frame); // probe under way
  await settle();
  assert.equal(frame.got.length, 0);
  answer(true);
  await settle();
  assert.deepEqual(frame.got, [
    { msg: { type: "varqo.tts.pong" }, targetOrigin: "https://shop.varqo.ir" },
  ]);

  page.dispatch({ type: "varqo.tts.ping" }, PANEL_ORIGIN); // no source: the page's own window
  await settle();
  assert.equal(page.posted.length, 1);
  assert.deepEqual(plain(page.posted[0].msg), { type: "varqo.tts.pong" });
  assert.equal(page.posted[0].targetOrigin, PANEL_ORIGIN);
  assert.equal(shell.callsOf("tts_available").length, 1);

  // A window that refuses the message is ignored quietly.
  const gone = {
    postMessage() {
      throw new Error("gone");
    },
  };
  page.dispatch({ type: "varqo.tts.ping" }, PANEL_ORIGIN, gone);
  await settle();
});

test("no native speech: no pong, no speech, no stop", async () => {
  const shells = {
    "answers false": fakeShell(false),
    "rejects": fakeShell(() => Promise.reject(new Error("refused"))),
    "throws": { calls: [], invoke() { this.calls.push(1); throw new Error("no"); } },
    "no promise": { calls: [], invoke() { this.calls.push(1); return undefined; } },
  };
  for (const [name, shell] of Object.entries(shells)) {
    const page = loadPage({ shell });
    page.dispatch({ type: "varqo.tts.ping" }, PANEL_ORIGIN);
    page.dispatch({ type: "varqo.tts.speak", text: "x" }, PANEL_ORIGIN);
    page.dispatch({ type: "varqo.tts.stop" }, PANEL_ORIGIN);
    await settle();
    assert.equal(page.posted.length, 0, name);
    assert.equal(shell.calls.length, 1, name + ": the probe is the only call");
  }
  const bare = loadPage({});
  bare.dispatch({ type: "varqo.tts.ping" }, PANEL_ORIGIN);
  await settle();
  assert.equal(bare.posted.length, 0);
});

test("stop: only after the probe answered true", async () => {
  const shell = fakeShell(true);
  const page = loadPage({ shell });
  page.dispatch({ type: "varqo.tts.stop" }, PANEL_ORIGIN);
  await settle();
  assert.equal(shell.calls.length, 0, "a stop starts no probe");
  page.dispatch({ type: "varqo.tts.ping" }, PANEL_ORIGIN);
  await settle();
  page.dispatch({ type: "varqo.tts.stop" }, PANEL_ORIGIN);
  await settle();
  assert.deepEqual(shell.callsOf("tts_stop").map((c) => plain(c.args)), [{}]);
});

test("rejected speak and stop calls stay unobserved", async () => {
  const shell = fakeShell(true);
  const invoke = shell.invoke;
  shell.invoke = (cmd, args) =>
    cmd === "tts_available" ? invoke(cmd, args) : Promise.reject(new Error("x"));
  let unhandled = 0;
  const onUnhandled = () => unhandled++;
  process.on("unhandledRejection", onUnhandled);
  const page = loadPage({ shell });
  page.dispatch({ type: "varqo.tts.speak", text: "x" }, PANEL_ORIGIN);
  await settle();
  page.dispatch({ type: "varqo.tts.stop" }, PANEL_ORIGIN);
  await settle();
  await settle();
  process.off("unhandledRejection", onUnhandled);
  assert.equal(unhandled, 0);
});
