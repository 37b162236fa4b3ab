// The catalogue part of the bridge script on a fake panel page: a recording shell, a fetch that
// serves a download in chosen reads, and the page's replies by kind.
"use strict";

const { pageLoader, settle } = require("./harness.js");

const loadPage = pageLoader("catalogue_bridge");

const ORIGIN = "https://app.varqo.ir";
const PANEL = ORIGIN + "/app/tovrin-desktop?standalone=1";
const MiB = 1024 * 1024;
const plain = (x) => JSON.parse(JSON.stringify(x));

// Bytes that differ from position to position, so a lost, doubled or moved byte shows.
function bytesOf(n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (i * 31 + (i >> 11) + 7) & 255;
  return b;
}

// A shell whose commands answer from `answers` (a value, or a function of the arguments that
// gives a value or a promise); every call is recorded.
function catalogueShell(answers = {}) {
  const shell = { calls: [] };
  shell.invoke = (cmd, args) => {
    shell.calls.push({ cmd, args: plain(args) });
    const a = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null;
    return Promise.resolve(typeof a === "function" ? a(args) : a);
  };
  shell.names = () => shell.calls.map((c) => c.cmd);
  shell.callsOf = (cmd) => shell.calls.filter((c) => c.cmd === cmd);
  return shell;
}

// A fetch that serves `data` in reads of `read` bytes; beforeRead(i) runs before read i.
function fakeFetch({
  status = 200,
  data = Buffer.alloc(0),
  read = 65536,
  length = true,
  beforeRead,
} = {}) {
  const fetch = (url, init) => {
    fetch.requests.push({ url, init });
    let offset = 0;
    let i = 0;
    let ctrl;
    let aborted = false;
    const body = new ReadableStream(
      {
        start(c) {
          ctrl = c;
        },
        async pull(c) {
          if (beforeRead) await beforeRead(i++);
          if (aborted) return;
          if (offset >= data.length) return c.close();
          const n = Math.min(read, data.length - offset);
          c.enqueue(new Uint8Array(data.subarray(offset, offset + n)));
          offset += n;
        },
      },
      { highWaterMark: 0 }
    );
    if (init && init.signal) {
      init.signal.addEventListener("abort", () => {
        aborted = true;
        ctrl.error(init.signal.reason);
      });
    }
    const headers = new Map(length ? [["content-length", String(data.length)]] : []);
    return Promise.resolve({
      ok: status >= 200 && status <= 299,
      status,
      body,
      headers: { get: (k) => (headers.has(k) ? headers.get(k) : null) },
    });
  };
  fetch.requests = [];
  return fetch;
}

function catalogue(options = {}) {
  const shell = options.shell || catalogueShell(options.answers);
  const page = loadPage(Object.assign({ href: PANEL, shell }, options));
  page.shell = shell;
  page.send = (data, source = page.global) => page.dispatch(data, ORIGIN, source);
  page.replies = () => page.posted.map((p) => plain(p.msg)).filter((m) => m.varqoTovrinReply === 1);
  page.states = (key) =>
    page.replies().filter((m) => m.op === "state" && (key === undefined || m.key === key));
  page.progress = () => page.replies().filter((m) => m.op === "progress");
  // Waits for the job under key to reach an end state.
  page.finished = async (key) => {
    for (let i = 0; i < 2000; i++) {
      const end = page
        .states(key)
        .find((m) => ["installed", "failed", "cancelled"].includes(m.state));
      if (end) return end;
      await settle();
    }
    throw new Error("the install of " + key + " never ended");
  };
  return page;
}

const installOk = { varqo_tovrin_install: { exit: 0 } };

module.exports = {
  loadPage,
  ORIGIN,
  PANEL,
  MiB,
  plain,
  bytesOf,
  catalogueShell,
  fakeFetch,
  catalogue,
  installOk,
};
