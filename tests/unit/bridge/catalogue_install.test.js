// The catalogue part of the bridge: an install's download, its chunks, states and progress,
// its sizes, failures and cancel.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const vm = require("node:vm");
const { settle } = require("./harness.js");
const {
  MiB,
  bytesOf,
  catalogueShell,
  fakeFetch,
  catalogue,
  installOk,
} = require("./catalogue_fixture.js");

test("a 5 MiB install: states, progress, three awaited chunks, then the installer", async () => {
  const data = bytesOf(5 * MiB);
  let pendingChunk = 0;
  const shell = catalogueShell({
    varqo_tovrin_chunk: () => {
      pendingChunk++;
      return new Promise((resolve) => setImmediate(() => resolve(--pendingChunk)));
    },
    varqo_tovrin_install: (args) => ({ exit: 0, kind: args.kind }),
  });
  let page;
  const fetch = fakeFetch({
    data,
    read: 300000,
    beforeRead: () => {
      assert.equal(pendingChunk, 0, "no read while a chunk call is pending");
      page.now += 200;
    },
  });
  page = catalogue({ shell, fetch });
  page.send({
    varqoTovrin: 1,
    op: "install",
    key: "tool",
    url: "https://cdn.varqo.ir/t/Tool.exe",
    size: data.length,
    kind: "",
  });
  const end = await page.finished("tool");
  assert.deepEqual(end, {
    varqoTovrinReply: 1,
    op: "state",
    key: "tool",
    state: "installed",
    path: "",
  });
  assert.deepEqual(
    page.states("tool").map((m) => m.state),
    ["downloading", "verifying", "installing", "installed"]
  );
  assert.equal(fetch.requests[0].init.credentials, "include");
  assert.equal(fetch.requests[0].init.cache, "no-store");
  assert.ok(fetch.requests[0].init.signal);

  assert.deepEqual(shell.names(), [
    "varqo_tovrin_begin",
    "varqo_tovrin_chunk",
    "varqo_tovrin_chunk",
    "varqo_tovrin_chunk",
    "varqo_tovrin_install",
  ]);
  assert.deepEqual(shell.calls[0].args, { filename: "Tool.exe", total: 5 * MiB });
  assert.deepEqual(shell.calls[4].args, { kind: null });
  const blocks = shell.callsOf("varqo_tovrin_chunk").map((c) => Buffer.from(c.args.data, "base64"));
  assert.deepEqual(
    blocks.map((b) => b.length),
    [2 * MiB, 2 * MiB, MiB]
  );
  assert.ok(Buffer.concat(blocks).equals(data));

  // Reads come every 200 ms of the page's clock: a progress reply every third read, then the
  // final one with rate 0.
  const progress = page.progress();
  assert.deepEqual(Object.keys(progress[0]), [
    "varqoTovrinReply",
    "op",
    "key",
    "received",
    "total",
    "rate",
  ]);
  const last = progress.pop();
  assert.deepEqual(last, {
    varqoTovrinReply: 1,
    op: "progress",
    key: "tool",
    received: 5 * MiB,
    total: 5 * MiB,
    rate: 0,
  });
  assert.equal(progress.length, 6);
  let before = 0;
  for (const p of progress) {
    assert.equal(p.total, 5 * MiB);
    assert.equal(p.rate, ((p.received - before) * 1000) / 600);
    before = p.received;
  }
  assert.equal(progress[0].received, 900000);
  // The final progress reply comes before "verifying".
  const ops = page.replies().map((m) => m.state || m.op);
  assert.deepEqual(ops.slice(-4), ["progress", "verifying", "installing", "installed"]);
});

// The page's engine either has Uint8Array.prototype.toBase64 or not; `native` gives the page's
// typed arrays one (Node's Buffer encoding, with every use counted) or takes it away.
function withEncoder(page, native) {
  const counts = { toBase64: 0, btoa: 0 };
  const proto = vm.runInContext("Uint8Array.prototype", page.context);
  if (native) {
    proto.toBase64 = function () {
      counts.toBase64++;
      return Buffer.from(this.buffer, this.byteOffset, this.byteLength).toString("base64");
    };
  } else {
    delete proto.toBase64;
  }
  const btoa = page.global.btoa;
  page.global.btoa = (text) => {
    counts.btoa++;
    return btoa(text);
  };
  return counts;
}

test("base64 blocks match Node's Buffer at the slice and flush sizes, with either encoder", async () => {
  const sizes = [
    1,
    2,
    3,
    0x7fff,
    0x8000,
    0x8001,
    0x10000 + 1,
    2 * MiB - 1,
    2 * MiB,
    2 * MiB + 1,
    4 * MiB + 5,
  ];
  // Small reads, and reads larger than a block, which a flush cuts.
  const cases = sizes
    .map((size) => [size, 0x8000 + 3])
    .concat([
      [5 * MiB, 5 * MiB],
      [4 * MiB + 5, 3 * MiB + 7],
    ]);
  for (const native of [false, true]) {
    for (const [size, read] of cases) {
      const what = size + " in reads of " + read + (native ? ", toBase64" : ", sliced btoa");
      const data = bytesOf(size);
      const page = catalogue({ answers: installOk, fetch: fakeFetch({ data, read }) });
      const counts = withEncoder(page, native);
      page.send({ varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/a.exe" });
      assert.equal((await page.finished("k")).state, "installed", what);
      const texts = page.shell.callsOf("varqo_tovrin_chunk").map((c) => c.args.data);
      let at = 0;
      for (const t of texts) {
        const n = Buffer.from(t, "base64").length;
        assert.equal(t, data.subarray(at, at + n).toString("base64"), what);
        at += n;
      }
      assert.equal(at, size, what);
      const whole = Math.floor(size / (2 * MiB));
      const blockSizes = texts.map((t) => Buffer.from(t, "base64").length);
      const expected = Array(whole)
        .fill(2 * MiB)
        .concat(size % (2 * MiB) ? [size % (2 * MiB)] : []);
      assert.deepEqual(blockSizes, expected, what);
      // One encoder per block, the engine's own whenever it has one.
      assert.deepEqual(
        counts,
        native ? { toBase64: texts.length, btoa: 0 } : { toBase64: 0, btoa: texts.length },
        what
      );
    }
  }
});

test("sizes: no length at all, the 4096-byte tolerance, an empty download", async () => {
  const run = async (fetchOptions, request, answers = installOk) => {
    const page = catalogue({ answers, fetch: fakeFetch(fetchOptions) });
    page.send(
      Object.assign(
        { varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/a.exe" },
        request
      )
    );
    const end = await page.finished("k");
    return { page, end, states: page.states("k").map((m) => m.state) };
  };
  // Neither a content length nor a size: total 0 while downloading, the count at the end.
  {
    let page;
    page = catalogue({
      answers: installOk,
      fetch: fakeFetch({
        data: bytesOf(100000),
        read: 10000,
        length: false,
        beforeRead: () => (page.now += 600),
      }),
    });
    page.send({ varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/a.exe" });
    await page.finished("k");
    const progress = page.progress();
    assert.equal(progress.length, 11, "a reply after every read, as each is 600 ms apart");
    assert.ok(progress.slice(0, -1).every((p) => p.total === 0));
    assert.deepEqual(progress.pop(), {
      varqoTovrinReply: 1,
      op: "progress",
      key: "k",
      received: 100000,
      total: 100000,
      rate: 0,
    });
    assert.deepEqual(page.shell.callsOf("varqo_tovrin_begin")[0].args, {
      filename: "a.exe",
      total: null,
    });
  }

  // Without a content length the catalogue's size is the total.
  const bySize = await run({ data: bytesOf(50000), length: false }, { size: 50000 });
  assert.deepEqual(bySize.page.shell.callsOf("varqo_tovrin_begin")[0].args, {
    filename: "a.exe",
    total: 50000,
  });

  const short5000 = await run({ data: bytesOf(100000 - 5000) }, { size: 100000 });
  assert.deepEqual(short5000.states, ["downloading", "verifying", "failed"]);
  assert.equal(short5000.end.reason, "size differs from the catalogue");
  assert.equal(short5000.page.shell.names().pop(), "varqo_tovrin_cancel");

  const long5000 = await run({ data: bytesOf(100000 + 5000) }, { size: 100000 });
  assert.equal(long5000.end.reason, "size differs from the catalogue");

  const short4096 = await run({ data: bytesOf(100000 - 4096) }, { size: 100000 });
  assert.deepEqual(short4096.states, ["downloading", "verifying", "installing", "installed"]);

  const empty = await run(
    { data: Buffer.alloc(0) },
    {},
    {
      varqo_tovrin_install: () => Promise.reject("incomplete download"),
    }
  );
  assert.deepEqual(empty.page.shell.names(), [
    "varqo_tovrin_begin",
    "varqo_tovrin_install",
    "varqo_tovrin_cancel",
  ]);
  assert.equal(empty.end.reason, "incomplete download");
});

test("failures and installer results become state replies", async () => {
  const run = async (answers, fetchOptions = { data: bytesOf(1000) }, request = {}) => {
    const shell = catalogueShell(answers);
    const page = catalogue({ shell, fetch: fakeFetch(fetchOptions) });
    page.send(
      Object.assign(
        { varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/a.exe" },
        request
      )
    );
    const end = await page.finished("k");
    return { end, names: shell.names() };
  };
  const notFound = await run(installOk, { status: 404 });
  assert.equal(notFound.end.state, "failed");
  assert.equal(notFound.end.reason, "download 404");
  assert.deepEqual(notFound.names, ["varqo_tovrin_cancel"]);

  const cases = [
    [{ varqo_tovrin_install: { exit: 1603 } }, "failed", "installer exit 1603"],
    [{ varqo_tovrin_install: { exit: 0, path: "C:\\Varqo" } }, "installed", "C:\\Varqo"],
    [{ varqo_tovrin_install: { exit: "0" } }, "failed", "installer exit 0"],
    [{ varqo_tovrin_install: null }, "failed", "installer exit ?"],
    [{ varqo_tovrin_install: {} }, "failed", "installer exit ?"],
    [
      { varqo_tovrin_begin: () => Promise.reject("bad installer name") },
      "failed",
      "bad installer name",
    ],
    [{ varqo_tovrin_chunk: () => Promise.reject("state poisoned") }, "failed", "state poisoned"],
    [
      { varqo_tovrin_install: () => Promise.reject(new Error("task failed")) },
      "failed",
      "task failed",
    ],
  ];
  for (const [answers, state, detail] of cases) {
    const { end, names } = await run(answers);
    assert.equal(end.state, state, detail);
    assert.equal(state === "installed" ? end.path : end.reason, detail);
    assert.equal(
      names.includes("varqo_tovrin_cancel"),
      state === "failed" && !detail.startsWith("installer exit"),
      detail
    );
  }

  // An invoke object without an invoke function.
  const page = catalogue({ shell: {}, fetch: fakeFetch({ data: bytesOf(10) }) });
  page.send({ varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/a.exe" });
  const end = await page.finished("k");
  assert.equal(end.reason, "no shell");

  // A fetch that fails: its own text.
  const offline = catalogue({
    answers: installOk,
    fetch: () => Promise.reject(new TypeError("Load failed")),
  });
  offline.send({ varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/a.exe" });
  assert.equal((await offline.finished("k")).reason, "Load failed");
});

test("cancel: after a read, during a pending read, for no job, and after a newer install", async () => {
  const cancelAt = (page, key) => (i) => {
    if (i === 2) page.send({ varqoTovrin: 1, op: "cancel", key });
  };
  // Without abort controllers the cancel is noticed after the read.
  {
    let page;
    page = catalogue({
      answers: installOk,
      abortControllers: false,
      fetch: fakeFetch({
        data: bytesOf(100000),
        read: 1000,
        beforeRead: (i) => cancelAt(page, "k")(i),
      }),
    });
    page.send({ varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/a.exe" });
    const end = await page.finished("k");
    assert.deepEqual(end, {
      varqoTovrinReply: 1,
      op: "state",
      key: "k",
      state: "cancelled",
      reason: "cancelled",
    });
    assert.equal(page.shell.names().pop(), "varqo_tovrin_cancel");
  }
  // With them the abort ends the pending read with the abort's own text.
  {
    let page;
    page = catalogue({
      answers: installOk,
      fetch: fakeFetch({
        data: bytesOf(100000),
        read: 1000,
        beforeRead: (i) => cancelAt(page, "k")(i),
      }),
    });
    page.send({ varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/a.exe" });
    const end = await page.finished("k");
    assert.equal(end.state, "cancelled");
    assert.equal(end.reason, new DOMException("This operation was aborted", "AbortError").message);
    assert.ok(!page.shell.names().includes("varqo_tovrin_install"));
  }
  // A cancel for a key without a job sends nothing and calls nothing.
  {
    const page = catalogue({ answers: installOk });
    page.posted.length = 0;
    page.send({ varqoTovrin: 1, op: "cancel", key: "nothing" });
    await settle();
    assert.deepEqual(page.posted, []);
    assert.deepEqual(page.shell.calls, []);
  }
  // A second install under the same key takes the entry: the cancel reaches the newer job only.
  {
    let release;
    const gate = new Promise((r) => (release = r));
    const page = catalogue({
      answers: installOk,
      abortControllers: false,
      fetch: fakeFetch({ data: bytesOf(3000), read: 1000, beforeRead: () => gate }),
    });
    page.send({ varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/first.exe" });
    page.send({ varqoTovrin: 1, op: "install", key: "k", url: "https://varqo.ir/second.exe" });
    await settle();
    page.send({ varqoTovrin: 1, op: "cancel", key: "k" });
    release();
    for (
      let i = 0;
      i < 200 &&
      page.states("k").filter((m) => m.reason !== undefined || m.path !== undefined).length < 2;
      i++
    )
      await settle();
    const ends = page
      .states("k")
      .filter((m) => ["installed", "cancelled"].includes(m.state))
      .map((m) => m.state);
    assert.deepEqual(ends.sort(), ["cancelled", "installed"]);
  }
});
