// The catalogue part of the bridge: who may ask, hello, the list, launch and the rules for an
// install's address and file name.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { settle } = require("./harness.js");
const {
  loadPage,
  ORIGIN,
  PANEL,
  bytesOf,
  catalogueShell,
  fakeFetch,
  catalogue,
  installOk,
} = require("./catalogue_fixture.js");

test("activation by path and invoke object, hello once at install", () => {
  const cases = [
    [PANEL, true],
    [ORIGIN + "/app/tovrin-desktop", true],
    [ORIGIN + "/app/tovrin-desktop/", true],
    [ORIGIN + "/app/tovrin-desktop/games/12#x", true],
    [ORIGIN + "/app/tovrin-desktopx", false],
    [ORIGIN + "/app/tovrin-desktop.html", false],
    [ORIGIN + "/app/Tovrin-desktop", false],
    [ORIGIN + "/app/shop-store", false],
    [ORIGIN + "/x/app/tovrin-desktop", false],
  ];
  for (const [href, active] of cases) {
    const page = catalogue({ href });
    assert.equal(page.listeners.length, active ? 1 : 0, href);
    assert.deepEqual(
      page.replies(),
      active ? [{ varqoTovrinReply: 1, op: "hello", ok: true }] : [],
      href
    );
  }
  const hello = catalogue().posted[0];
  assert.deepEqual(Object.keys(hello.msg), ["varqoTovrinReply", "op", "ok"]);
  assert.equal(hello.targetOrigin, ORIGIN);

  const none = loadPage({ href: PANEL });
  assert.equal(none.listeners.length, 0, "no invoke object: no listener");
  assert.deepEqual(none.posted, [], "and no hello");
});

test("only the internal invoke object: commands go through it", async () => {
  const ipc = catalogueShell({ varqo_tovrin_installed: [{ key: "a" }] });
  const page = catalogue({ shell: null, ipc });
  page.send({ varqoTovrin: 1, op: "installed", id: 3 });
  await settle();
  assert.deepEqual(ipc.names(), ["varqo_tovrin_installed"]);
  assert.deepEqual(page.replies().pop(), {
    varqoTovrinReply: 1,
    op: "installed",
    id: 3,
    apps: [{ key: "a" }],
  });
});

test("requests: who may ask, hello, installed, launch", async () => {
  let installed = [{ key: "varqo-x" }];
  let launch = null;
  const shell = catalogueShell({
    varqo_tovrin_installed: () =>
      installed instanceof Error ? Promise.reject(installed) : installed,
    varqo_tovrin_launch: () => (launch ? Promise.reject(launch) : null),
  });
  const page = catalogue({ shell });
  page.posted.length = 0;

  // Messages from a frame or another window, or without the marker, are not requests.
  page.send({ varqoTovrin: 1, op: "hello" }, {});
  page.send({ varqoTovrin: 1, op: "hello" }, null);
  page.send({ varqoTovrin: "1", op: "hello" });
  page.send({ varqoTovrin: 2, op: "hello" });
  page.send({ varqoTovrin: 1, op: "unknown" });
  page.send(null);
  page.send("hello");
  await settle();
  assert.deepEqual(page.posted, []);
  assert.deepEqual(shell.calls, []);

  page.send({ varqoTovrin: 1, op: "hello", id: 9 });
  page.send({ varqoTovrin: 1, op: "installed", id: "a" });
  await settle();
  installed = null;
  page.send({ varqoTovrin: 1, op: "installed", id: "b" });
  await settle();
  installed = new Error("task failed");
  page.send({ varqoTovrin: 1, op: "installed", id: { n: 1 } });
  await settle();
  page.send({ varqoTovrin: 1, op: "launch", id: 1, path: "C:\\Varqo\\app.exe" });
  await settle();
  launch = "not installed";
  page.send({ varqoTovrin: 1, op: "launch", id: 2 });
  await settle();
  assert.deepEqual(page.replies(), [
    { varqoTovrinReply: 1, op: "hello", ok: true },
    { varqoTovrinReply: 1, op: "installed", id: "a", apps: [{ key: "varqo-x" }] },
    { varqoTovrinReply: 1, op: "installed", id: "b", apps: [] },
    { varqoTovrinReply: 1, op: "installed", id: { n: 1 }, apps: [] },
    { varqoTovrinReply: 1, op: "launched", id: 1 },
    { varqoTovrinReply: 1, op: "launched", id: 2, error: "not installed" },
  ]);
  assert.deepEqual(
    shell.callsOf("varqo_tovrin_launch").map((c) => c.args),
    [{ path: "C:\\Varqo\\app.exe" }, { path: "" }]
  );
  assert.deepEqual(Object.keys(page.replies()[5]), ["varqoTovrinReply", "op", "id", "error"]);
  assert.ok(page.posted.every((p) => p.targetOrigin === ORIGIN));
});

test("address rule on the platform domain", async () => {
  const cases = [
    ["https://varqo.ir/a.exe", true],
    ["https://cdn.varqo.ir/a.exe", true],
    ["https://a.b-c.d9.varqo.ir/x/a.exe", true],
    ["HTTPS://CDN.VARQO.IR/a.exe", true],
    ["https://varqo.ir/", true],
    ["http://cdn.varqo.ir/a.exe", false],
    ["https://cdn.varqo.ir:443/a.exe", false],
    ["https://user@cdn.varqo.ir/a.exe", false],
    ["https://varqo.ir.evil.com/a.exe", false],
    ["https://evilvarqo.ir/a.exe", false],
    ["https://varqo.ir", false],
    ["https://varqo.ir?x=/", false],
    ["https://cdn_x.varqo.ir/a.exe", false],
    ["https://.varqo.ir/a.exe", false],
    ["https://varqoxir/a.exe", false],
    [" https://varqo.ir/a.exe", false],
    ["", false],
    [undefined, false],
    [42, false],
  ];
  for (const [url, passes] of cases) {
    const fetch = fakeFetch();
    const page = catalogue({ answers: installOk, fetch });
    page.send({ varqoTovrin: 1, op: "install", key: "k", url });
    const end = await page.finished("k");
    if (passes) {
      assert.equal(fetch.requests.length, 1, String(url));
    } else {
      assert.deepEqual(
        page.states("k"),
        [
          {
            varqoTovrinReply: 1,
            op: "state",
            key: "k",
            state: "failed",
            reason: "not a Varqo address",
          },
        ],
        String(url)
      );
      assert.equal(fetch.requests.length, 0);
      assert.deepEqual(page.shell.calls, [], "no job, no cancel");
    }
    assert.ok(end);
  }
});

test("file name rule", async () => {
  const cases = [
    ["https://varqo.ir/dl/Setup.exe", "k", "Setup.exe"],
    ["https://varqo.ir/dl/Varqo%20Setup.exe?v=1/2", "k", "Varqo Setup.exe"],
    ["https://varqo.ir/dl/", "game-7", "game-7.exe"],
    ["https://varqo.ir/dl/?name=x.exe", "k", "k.exe"],
    ["https://varqo.ir/a.exe#part", "k", "a.exe#part"],
    ["https://varqo.ir/dl/a%2Fb%D9%88.exe", "k", "a/b\u0648.exe"],
  ];
  for (const [url, key, name] of cases) {
    const page = catalogue({ answers: installOk, fetch: fakeFetch() });
    page.send({ varqoTovrin: 1, op: "install", key, url });
    await page.finished(key);
    assert.deepEqual(
      page.shell.callsOf("varqo_tovrin_begin")[0].args,
      { filename: name, total: null },
      url
    );
  }
});

test("a name with malformed percent escapes is answered, with no job left running", async () => {
  const fetch = fakeFetch({ data: bytesOf(10) });
  const page = catalogue({ answers: installOk, fetch });
  page.send({ varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/dl/a%E0%A4%A.exe" });
  const end = await page.finished("k");
  assert.equal(end.state, "failed");
  assert.ok(typeof end.reason === "string" && end.reason.length > 0);
  assert.equal(page.states("k").length, 1, "no downloading state");
  assert.equal(fetch.requests.length, 0);
  assert.deepEqual(page.shell.calls, [], "the slot is not touched");
});
