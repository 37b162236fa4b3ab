"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { pageLoader, FakeStorage } = require("./harness.js");

const loadPage = pageLoader("scope_guard");

const HOST = "https://app.varqo.ir";
const START = HOST + "/app/shop-store?standalone=1&sv=1.0.0.12";
const KEY = "varqo.scope.bounce";

test("scopeTarget decisions", () => {
  const scopeTarget = loadPage({}).win.__vqScopeTarget;
  assert.equal(typeof scopeTarget, "function");
  const cases = [
    // The launcher's entry pages lead back to the start address.
    [START, HOST + "/", "", START],
    [START, HOST, "", START],
    [START, HOST + "/index.html", "", START],
    [START, HOST + "/index.htm?x=1#f", "", START],
    [START, HOST + "/home", "", START],
    [START, HOST + "/home/", "", ""],
    [START, HOST + "/Index.html", "", ""],
    [START, HOST + "/HOME", "", ""],
    // The own panel and anything below it stay.
    [START, HOST + "/app/shop-store", "", ""],
    [START, HOST + "/app/shop-store/orders?id=2", "", ""],
    [START, HOST + "/app/shop-storefront", "", ""],
    // Sign-in and hand-off addresses stay, with any value, an empty one included.
    [START, HOST + "/?next=/app/x", "", ""],
    [START, HOST + "/?auth", "", ""],
    [START, HOST + "/?a=1&ticket=", "", ""],
    [START, HOST + "/?ne%78t=1", "", ""],
    // Another panel, chosen from the launcher's entry page, leads back; chosen elsewhere, stays.
    [START, HOST + "/app/other", HOST + "/index.html", START],
    [START, HOST + "/app/other", HOST + "/?from=1", START],
    [START, HOST + "/app/other", HOST + "/app/shop-store/x", ""],
    [START, HOST + "/app/other", "https://example.com/", ""],
    [START, HOST + "/app/other", "not a url", ""],
    [START, HOST + "/app/other", "", ""],
    // Other hosts, ports and schemes are not the guard's to judge.
    [START, "https://example.com/", "", ""],
    [START, "https://app.varqo.ir:8443/", "", ""],
    [START, "http://app.varqo.ir/", "", ""],
    // Starts that are no panel page, or the browser panel, never yield a target.
    [HOST + "/app/browser", HOST + "/", "", ""],
    [HOST + "/app/browser/tab", HOST + "/", "", ""],
    [HOST + "/shop", HOST + "/", "", ""],
    [HOST + "/app/", HOST + "/", "", ""],
    [HOST + "/x/app/shop", HOST + "/", "", ""],
    // Addresses that do not parse.
    ["app/shop-store", HOST + "/", "", ""],
    [START, "/", "", ""],
    [undefined, HOST + "/", "", ""],
    // Opaque origins are equal to nothing.
    ["foo://a/app/x", "bar://b/", "", ""],
    // The start comes back in the parser's form.
    [
      "HTTPS://APP.Varqo.IR:443/app/shop-store?q=a b",
      HOST + "/",
      "",
      HOST + "/app/shop-store?q=a%20b",
    ],
  ];
  for (const [start, here, referrer, expected] of cases) {
    assert.equal(scopeTarget(start, here, referrer), expected, `${start} | ${here} | ${referrer}`);
  }
});

test("bounces: three within 15 s each, the fourth stays; a pause starts anew", () => {
  const storage = new FakeStorage();
  let now = 1700000000000;
  const arrive = (href = HOST + "/") => loadPage({ href, panelUrl: START, storage, now }).replaced;

  assert.deepEqual(arrive(), [START]);
  assert.equal(storage.map.get(KEY), `{"n":1,"t":${now}}`);
  now += 14999;
  assert.deepEqual(arrive(HOST + "/index.html"), [START]);
  now += 14999;
  assert.deepEqual(arrive(), [START]);
  assert.equal(storage.map.get(KEY), `{"n":3,"t":${now}}`);
  now += 14999;
  assert.deepEqual(arrive(), [], "the fourth arrival stays");
  assert.equal(storage.map.get(KEY), `{"n":3,"t":${now - 14999}}`, "a stay leaves the record");
  now += 1; // 15 s after the last bounce
  assert.deepEqual(arrive(), [START]);
  assert.equal(storage.map.get(KEY), `{"n":1,"t":${now}}`);
  // Pages the guard leaves alone do not touch the record.
  assert.deepEqual(arrive(HOST + "/app/shop-store"), []);
  assert.equal(storage.map.get(KEY), `{"n":1,"t":${now}}`);
});

test("bounce record: how a stored value counts", () => {
  const now = 1700000000000;
  const cases = [
    // stored value, stored n after the bounce (undefined: the page stays)
    [null, 1],
    ["", 1],
    [JSON.stringify({ n: 2, t: now + 60000 }), 3], // a time in the future counts
    [JSON.stringify({ n: 2.7, t: now }), 3], // fraction dropped
    [JSON.stringify({ n: 4294967297, t: now }), 2], // wraps modulo 2^32
    [JSON.stringify({ n: -1, t: now }), 0],
    [JSON.stringify({ n: 3, t: now - 15000 }), 1], // too old
    [JSON.stringify({ n: "2", t: now }), 1],
    [JSON.stringify({ n: 2, t: String(now) }), 1],
    [JSON.stringify([2, now]), 1],
    ["7", 1],
    [JSON.stringify({ n: 3, t: now }), undefined],
    [JSON.stringify({ n: 1e9, t: now - 1 }), undefined],
  ];
  for (const [stored, n] of cases) {
    const storage = new FakeStorage(stored === null ? {} : { [KEY]: stored });
    const page = loadPage({ href: HOST + "/", panelUrl: START, storage, now });
    if (n === undefined) {
      assert.deepEqual(page.replaced, [], String(stored));
    } else {
      assert.deepEqual(page.replaced, [START], String(stored));
      assert.equal(storage.map.get(KEY), `{"n":${n},"t":${now}}`, String(stored));
    }
  }
});

test("without usable session storage the count travels in the address", () => {
  const cases = [
    // here, replaced with (undefined: stays)
    [HOST + "/", START + "&vqb=1"],
    [HOST + "/?vqb=1", START + "&vqb=2"],
    [HOST + "/?x=1&vqb=1#f", START + "&vqb=2"],
    [HOST + "/?vqb=2", undefined],
    [HOST + "/?vqb=17", undefined],
    [HOST + "/?avqb=5", START + "&vqb=1"], // only right after "?" or "&"
    [HOST + "/?vqb=", START + "&vqb=1"],
  ];
  for (const [here, expected] of cases) {
    for (const storage of ["throws", Object.assign(new FakeStorage(), { fail: true })]) {
      const page = loadPage({ href: here, panelUrl: START, storage });
      const want = expected === undefined ? [] : [expected];
      assert.deepEqual(page.replaced, want, `${here} ${storage}`);
    }
  }
  // A stored value that is not JSON also falls back; an existing "vqb" of the start is replaced.
  const garbled = new FakeStorage({ [KEY]: "{oops" });
  const start = HOST + "/app/shop-store?vqb=9&a=1";
  assert.deepEqual(loadPage({ href: HOST + "/", panelUrl: start, storage: garbled }).replaced, [
    HOST + "/app/shop-store?vqb=1&a=1",
  ]);
  assert.equal(garbled.map.get(KEY), "{oops");
});

test("the main-frame check leaves frames and pages without a start alone", () => {
  assert.deepEqual(loadPage({ href: HOST + "/", panelUrl: START, inFrame: true }).replaced, []);
  for (const panelUrl of [undefined, "", 42, null]) {
    assert.deepEqual(loadPage({ href: HOST + "/", panelUrl }).replaced, [], String(panelUrl));
  }
  // A referrer that cannot be read counts as none.
  const denied = new Error("denied");
  const page = loadPage({ href: HOST + "/app/other", panelUrl: START, referrer: denied });
  assert.deepEqual(page.replaced, []);
  assert.equal(page.win.__VQ_SCOPE_GUARD__, true);
  // Reached from the launcher's entry page, another panel is sent back.
  const chosen = loadPage({ href: HOST + "/app/other", panelUrl: START, referrer: HOST + "/" });
  assert.deepEqual(chosen.replaced, [START]);
});

test("the guard installs once", () => {
  const globals = { __VQ_SCOPE_GUARD__: true };
  const page = loadPage({ href: HOST + "/", panelUrl: START, globals });
  assert.deepEqual(page.replaced, []);
  assert.equal(page.win.__vqScopeTarget, undefined);
  // Running the script again in the same document does not bounce twice.
  const again = loadPage({ href: HOST + "/", panelUrl: START });
  again.run();
  assert.deepEqual(again.replaced, [START]);
});
