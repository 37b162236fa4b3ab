// The shell's side of the page API (platform/shell/page_world.js) in node: what a document
// announces, what each call carries to the engine's channel, and that an event for another
// document's token goes nowhere.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { webcrypto } = require("node:crypto");

const SOURCE = fs.readFileSync(
  process.env.VQ_PAGE_WORLD_JS || path.join(__dirname, "../../../platform/shell/page_world.js"),
  "utf8"
);

// A frame's world: `answer(message)` gives the channel's reply (a promise) for each message.
function loadFrame({ top = true, href = "https://localhost/app", answer } = {}) {
  const document = new EventTarget();
  const windowEvents = new EventTarget();
  const posted = [];
  const context = vm.createContext({
    document,
    CustomEvent,
    crypto: webcrypto,
    location: { href },
    webkit: {
      messageHandlers: {
        __vqipc: {
          postMessage(m) {
            posted.push(m);
            return answer ? answer(m) : Promise.resolve(null);
          },
        },
      },
    },
    addEventListener: (...a) => windowEvents.addEventListener(...a),
  });
  context.window = context;
  context.top = top ? context : {};
  vm.runInContext(SOURCE, context);
  const replies = [];
  document.addEventListener("__vq_reply", (e) => replies.push(e.detail));
  const events = [];
  document.addEventListener("__vq_event", (e) => events.push(e.detail));
  const call = (detail) => {
    const e = new CustomEvent("__vq_call", { detail, cancelable: true });
    document.dispatchEvent(e);
    return e.defaultPrevented;
  };
  return { context, posted, replies, events, call };
}

const settle = () => new Promise((r) => setImmediate(r));

test("the top frame announces a fresh token and its address, then calls carry it", async () => {
  const isHello = (m) => typeof m === "string" && m[0] === "h";
  const frame = loadFrame({ answer: (m) => Promise.resolve(isHello(m) ? null : '{"ok":1}') });
  const other = loadFrame();
  const hello = frame.posted[0];
  assert.match(hello, /^h[0-9a-f]{32}https:\/\/localhost\/app$/);
  const token = hello.slice(1, 33);
  assert.notEqual(other.posted[0].slice(1, 33), token, "each document has its own token");

  assert.equal(frame.call('5:j9:tts_speak{"text":"hi"}'), true);
  assert.equal(frame.posted[1], "t" + token + 'tts_speak\n{"text":"hi"}');
  // A line break in a name cannot end the name early.
  frame.call("6:j3:a\nb{}");
  assert.equal(frame.posted[2], "t" + token + "a\\nb\n{}");
  frame.call("7:b5:bytes\u0001\u00ff");
  assert.equal(frame.posted[3].m, "t" + token + "bytes\n");
  assert.equal(frame.posted[3].b, "\u0001\u00ff");
  await settle();
  assert.deepEqual(frame.replies, ['5:o{"ok":1}', '6:o{"ok":1}', '7:o{"ok":1}']);
});

test("a sub-frame announces nothing and says so on every call", () => {
  const frame = loadFrame({ top: false });
  assert.equal(frame.posted.length, 0);
  frame.call("1:j12:tts_availabl{}");
  assert.match(frame.posted[0], /^s[0-9a-f]{32}tts_availabl\n\{\}$/);
});

test("failures and malformed calls are answered with their text", async () => {
  const refusal = new Error("Command x not allowed by ACL");
  const frame = loadFrame({
    answer: (m) => (m[0] === "h" ? Promise.resolve(null) : Promise.reject(refusal)),
  });
  frame.call("1:j1:x{}");
  frame.call("2:q1:x{}");
  assert.equal(frame.call(42), false, "only text is taken");
  await settle();
  assert.deepEqual(frame.replies.sort(), ["1:eCommand x not allowed by ACL", "2:emalformed call"]);
});

test("events reach the document only with its own token", () => {
  const frame = loadFrame();
  const token = frame.posted[0].slice(1, 33);
  frame.context.__vqDeliver("0".repeat(32), '{"id":1}');
  frame.context.__vqDeliver(token, '{"id":2}');
  assert.deepEqual(frame.events, ['{"id":2}']);
});

test("a long call goes ahead in parts that join to its text, the call carrying the rest", () => {
  const PART = 256 * 1024;
  for (const [length, parts] of [[PART, 0], [PART + 1, 1], [2 * PART, 1], [2 * PART + 7, 2]]) {
    const frame = loadFrame();
    const token = frame.posted[0].slice(1, 33);
    const body = '{"data":"' + "x".repeat(length - 11) + '"}';
    assert.equal(body.length, length);
    frame.call("1:j4:long" + body);
    const sent = frame.posted.slice(1);
    assert.equal(sent.length, parts + 1, `${length} characters`);
    let joined = "";
    for (const part of sent.slice(0, -1)) {
      const head = "p" + token + length + ":";
      assert.ok(part.startsWith(head));
      assert.equal(part.length - head.length, PART);
      joined += part.slice(head.length);
    }
    const call = sent[sent.length - 1];
    assert.ok(call.startsWith("t" + token + "long\n"));
    assert.equal(joined + call.slice(1 + 32 + 5), body);
  }
});

test("a pair of surrogates is never cut between two parts", () => {
  const PART = 256 * 1024;
  const frame = loadFrame();
  const token = frame.posted[0].slice(1, 33);
  // The emoji's first half is the last character of the first part's slice.
  const body = '{"t":"' + "x".repeat(PART - 7) + "\u{1F600}" + "y".repeat(10) + '"}';
  frame.call("1:j4:long" + body);
  const head = "p" + token + body.length + ":";
  const parts = frame.posted.slice(1, -1).map((p) => p.slice(head.length));
  const rest = frame.posted[frame.posted.length - 1].slice(1 + 32 + 5);
  assert.equal(parts.length, 1);
  assert.equal(parts[0].length, PART - 1);
  assert.equal(parts.join("") + rest, body);
});
