// The page's side of the page API (platform/shell/page_api.js) in node: what it sends to the
// shell's world for each kind of argument, how it reads replies and events, and that page
// scripts changing built-ins after it was injected do not change what it sends.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SOURCE = fs.readFileSync(
  process.env.VQ_PAGE_API_JS || path.join(__dirname, "../../../platform/shell/page_api.js"),
  "utf8"
);

// The page's world of a document as the engine keeps it: its listeners (on the document and
// elsewhere), which document.open() erases, and its mutation observers, which it tells of the
// children that document.open() replaced, after the script that called it.
function pageWorld() {
  const added = [];
  class PageEventTarget extends EventTarget {
    addEventListener(type, listener, options) {
      added.push([this, type, listener, options]);
      return super.addEventListener(type, listener, options);
    }
  }
  const observers = [];
  class MutationObserver {
    constructor(callback) {
      this.callback = callback;
    }
    observe(target, options) {
      if (options.childList) observers.push(this);
    }
  }
  const document = new PageEventTarget();
  document.hasChildren = true;
  document.open = () => {
    for (const [target, type, listener, options] of added.splice(0))
      EventTarget.prototype.removeEventListener.call(target, type, listener, options);
    if (!document.hasChildren) return;
    queueMicrotask(() => {
      for (const o of observers) o.callback([{ type: "childList" }], o);
    });
  };
  return { document, EventTarget: PageEventTarget, MutationObserver };
}

// A page with the API injected, and a stand-in for the shell's world on its document: every
// call is recorded as {id, kind, cmd, body} and answered by the test through reply(). The
// stand-in's listener is the shell world's, which document.open() leaves alone.
function loadPage({ world = true } = {}) {
  const { document, EventTarget, MutationObserver } = pageWorld();
  const context = vm.createContext({
    document, EventTarget, MutationObserver, CustomEvent, setTimeout, queueMicrotask,
  });
  context.window = context;
  vm.runInContext(SOURCE, context);
  const calls = [];
  if (world) {
    globalThis.EventTarget.prototype.addEventListener.call(document, "__vq_call", (e) => {
      e.preventDefault();
      const d = e.detail;
      const colon = d.indexOf(":");
      const lengthEnd = d.indexOf(":", colon + 2);
      const length = Number(d.slice(colon + 2, lengthEnd));
      calls.push({
        id: d.slice(0, colon),
        kind: d.charAt(colon + 1),
        cmd: d.slice(lengthEnd + 1, lengthEnd + 1 + length),
        body: d.slice(lengthEnd + 1 + length),
      });
    });
  }
  const send = (name, detail) => document.dispatchEvent(new CustomEvent(name, { detail }));
  return {
    context,
    calls,
    shell: context.__VQ_SHELL__,
    reply: (call, text) => send("__vq_reply", call.id + ":" + text),
    event: (detail) => send("__vq_event", JSON.stringify(detail)),
    run: (code) => vm.runInContext(code, context),
  };
}

const bytesOf = (text) => Array.from(text, (c) => c.charCodeAt(0));

test("a JSON call and its answers", async () => {
  const page = loadPage();
  const ok = page.shell.invoke("shell:app|name", { a: [1, "é"] });
  const failed = page.shell.invoke("tts_speak");
  const garbled = page.shell.invoke("tts_stop", null);
  assert.deepEqual(
    page.calls.map((c) => [c.kind, c.cmd, c.body]),
    [
      ["j", "shell:app|name", '{"a":[1,"é"]}'],
      ["j", "tts_speak", "{}"],
      ["j", "tts_stop", "null"],
    ]
  );
  assert.notEqual(page.calls[0].id, page.calls[1].id);
  page.reply(page.calls[0], 'o{"name":"x"}');
  page.reply(page.calls[1], "eCommand tts_speak not allowed by ACL");
  page.reply(page.calls[2], "onot json");
  assert.deepEqual({ ...(await ok) }, { name: "x" });
  await assert.rejects(failed, (e) => e === "Command tts_speak not allowed by ACL");
  await assert.rejects(garbled, (e) => typeof e === "string" && e.length > 0);
  // A reply for an id nobody waits for, or a second one, changes nothing.
  page.reply(page.calls[0], "o1");
  page.reply({ id: "99" }, "o1");
});

test("byte bodies go as one character per byte, whatever view holds them", async () => {
  const page = loadPage();
  const big = new Uint8Array(20000).map((_, i) => (i * 7) & 255);
  const buffer = new Uint8Array([9, 8, 7, 6]).buffer;
  const cases = [
    ["ArrayBuffer", buffer, [9, 8, 7, 6]],
    ["Uint8Array part", new Uint8Array(buffer, 1, 2), [8, 7]],
    ["Uint16Array", new Uint16Array([0x0102]), [2, 1]],
    ["DataView", new DataView(buffer, 2, 2), [7, 6]],
    ["empty", new Uint8Array(0), []],
    ["more than one chunk", big, Array.from(big)],
  ];
  for (const [what, body] of cases) page.shell.invoke("varqo_update_chunk", body);
  cases.forEach(([what, , bytes], i) => {
    const call = page.calls[i];
    assert.equal(call.kind, "b", what);
    assert.equal(call.cmd, "varqo_update_chunk", what);
    assert.deepEqual(bytesOf(call.body), bytes, what);
  });
  // Bytes from another realm (the page's own) are bytes too.
  page.shell.invoke("x", page.run("new Uint8Array([255, 0])"));
  assert.deepEqual(bytesOf(page.calls.at(-1).body), [255, 0]);
});

test("no shell world in the frame: calls fail at once", async () => {
  const page = loadPage({ world: false });
  await assert.rejects(page.shell.invoke("tts_available"), (e) => e === "shell channel unavailable");
});

test("listen hands events to the callback until unlisten", async () => {
  const page = loadPage();
  const got = [];
  const listening = page.shell.listen("tick", (e) => got.push(e));
  assert.deepEqual(page.calls[0], { id: page.calls[0].id, kind: "j", cmd: "shell:event|listen",
                                    body: '{"event":"tick"}' });
  page.reply(page.calls[0], "o7");
  const unlisten = await listening;
  page.event({ id: 7, event: "tick", payload: { n: 1 } });
  page.event({ id: 8, event: "tick", payload: "not ours" });
  assert.equal(got.length, 1);
  assert.deepEqual(JSON.parse(JSON.stringify(got[0])), { event: "tick", id: 7, payload: { n: 1 } });

  const done = unlisten();
  assert.deepEqual([page.calls[1].cmd, page.calls[1].body], ["shell:event|unlisten", '{"id":7}']);
  page.reply(page.calls[1], "onull");
  assert.equal(await done, null);
  page.event({ id: 7, event: "tick", payload: 2 });
  assert.equal(got.length, 1);
});

// What a promise has come to once the work already queued has run: its value, "failed: <why>",
// or "pending".
async function outcome(promise) {
  const pending = {};
  const first = await Promise.race([
    promise.then((v) => v, (e) => "failed: " + e),
    new Promise((resolve) => setTimeout(() => resolve(pending), 20)),
  ]);
  return first === pending ? "pending" : first;
}

test("after document.open() every call is answered and events still arrive", async () => {
  // The engine tells the page's observers that the children were replaced; a document without
  // children has none to replace, and only the next call can find the listeners gone.
  for (const hasChildren of [true, false]) {
    const page = loadPage();
    page.context.document.hasChildren = hasChildren;
    const got = [];
    const listening = page.shell.listen("tick", (e) => got.push(e.payload));
    page.reply(page.calls[0], "o7");
    await listening;
    const sentBefore = page.shell.invoke("before");
    page.context.document.open();
    await null;  // the rest of the script that called document.open()
    if (hasChildren) {
      page.reply(page.calls[1], "o1");
      page.event({ id: 7, event: "tick", payload: "after open" });
    }
    const sentAfter = page.shell.invoke("after");
    page.reply(page.calls[2], "o2");
    if (!hasChildren) page.reply(page.calls[1], "o1");
    page.event({ id: 7, event: "tick", payload: "after the next call" });
    const what = hasChildren ? "children replaced" : "no children";
    assert.equal(await outcome(sentBefore), 1, what);
    assert.equal(await outcome(sentAfter), 2, what);
    assert.deepEqual(got, hasChildren ? ["after open", "after the next call"]
                                      : ["after the next call"], what);
  }
});

test("built-ins changed after injection change nothing that is sent or read", async () => {
  const page = loadPage();
  page.run(`
    JSON.stringify = () => '"forged"';
    JSON.parse = () => "forged";
    Reflect.apply = () => { throw new Error("no apply"); };
    Function.prototype.call = Function.prototype.apply = () => { throw new Error("no call"); };
    globalThis.realThen = Promise.prototype.then;
    Promise.prototype.then = function () { throw new Error("no then"); };
    Map = function () { throw new Error("no map"); };
    String.prototype.slice = String.prototype.indexOf = () => 0;
    ArrayBuffer.isView = () => false;
    Object.defineProperty(Array.prototype, "0", { set() { throw new Error("array"); } });
    Object.defineProperty(Object.prototype, "detail", { get() { return "forged"; } });
  `);
  const answer = page.shell.invoke("cmd", { x: 1 });
  const bytes = page.shell.invoke("bytes", page.run("new Uint16Array([0x0201])"));
  assert.deepEqual(page.calls.map((c) => [c.kind, c.cmd, c.body]), [
    ["j", "cmd", '{"x":1}'],
    ["b", "bytes", "\u0001\u0002"],
  ]);
  page.reply(page.calls[0], 'o{"y":2}');
  page.reply(page.calls[1], "ebad");
  // The test itself needs then() to wait for the answers.
  page.run("Promise.prototype.then = realThen;");
  assert.equal(JSON.stringify(await answer), '{"y":2}');
  await assert.rejects(bytes, (e) => e === "bad");
});
