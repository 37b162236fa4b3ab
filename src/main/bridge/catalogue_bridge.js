// A part of the bridge script; prologue.js tells where and when it runs, and what fills in
// PLATFORM_DOMAIN.
//
// Catalogue installer bridge: the catalogue's desktop panel lists, installs and starts the
// platform's programs through the shell's catalogue download slot and commands.
(function () {
  "use strict";
  var PLATFORM_DOMAIN = "@VQ_PLATFORM_DOMAIN@".toLowerCase();
  var PANEL_PATH = "/app/tovrin-desktop";
  var FLUSH_BYTES = 2097152;
  var B64_SLICE = 0x8000;
  var PROGRESS_MS = 500;
  var SIZE_TOLERANCE = 4096;

  var path;
  try {
    path = String(window.location.pathname);
  } catch (e) {
    return;
  }
  if (path !== PANEL_PATH && path.slice(0, PANEL_PATH.length + 1) !== PANEL_PATH + "/") return;
  if (!window.__VQ_SHELL__ && !window.__VQ_IPC__) return;

  // Running installs by job key; a newer install under the same key takes the entry over.
  var jobs = new Map();

  // "https://", labels of letters, digits and "-" each with its dot, the platform domain, "/":
  // no port, no user part, no host outside the domain.
  var addressRule = PLATFORM_DOMAIN
    ? new RegExp(
        "^https://([a-z0-9-]+\\.)*" +
          PLATFORM_DOMAIN.replace(/[.*+?^${}()|[\]\\\/-]/g, "\\$&") +
          "/",
        "i"
      )
    : null;

  function isVarqoAddress(url) {
    return !!addressRule && addressRule.test(url);
  }

  // Throws URIError when the name's percent escapes are malformed.
  function fileName(url, key) {
    var q = url.indexOf("?");
    var before = q === -1 ? url : url.slice(0, q);
    var name = before.slice(before.lastIndexOf("/") + 1);
    if (name === "") name = String(key) + ".exe";
    return decodeURIComponent(name);
  }

  // Standard base64 of a block. The engine's own encoder where it has one; else one character
  // per byte, in slices (a whole block would overflow the argument list of fromCharCode), then
  // btoa, which gives the same text far more slowly.
  function b64(bytes) {
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    var parts = [];
    for (var i = 0; i < bytes.length; i += B64_SLICE) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + B64_SLICE)));
    }
    return window.btoa(parts.join(""));
  }

  function inv(cmd, args) {
    try {
      var api = window.__VQ_SHELL__;
      if (api && typeof api.invoke === "function")
        return Promise.resolve(api.invoke(cmd, args || {}));
      var ipc = window.__VQ_IPC__;
      if (ipc && typeof ipc.invoke === "function")
        return Promise.resolve(ipc.invoke(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
    return Promise.reject(new Error("no shell"));
  }

  function reply(msg) {
    try {
      window.postMessage(msg, String(window.location.origin));
    } catch (e) {
      // A page that cannot take the message has nobody to tell.
    }
  }

  function replyState(key, state, extra) {
    var msg = { varqoTovrinReply: 1, op: "state", key: key, state: state };
    if (state === "failed" || state === "cancelled") msg.reason = extra;
    else if (state === "installed") msg.path = extra;
    reply(msg);
  }

  function replyProgress(key, received, total, rate) {
    reply({
      varqoTovrinReply: 1,
      op: "progress",
      key: key,
      received: received,
      total: total,
      rate: rate,
    });
  }

  function reasonOf(e) {
    if (e !== null && typeof e === "object" && "message" in e) return String(e.message);
    return String(e);
  }

  function dropJob(key, job) {
    if (jobs.get(key) === job) jobs.delete(key);
  }

  // Downloads into the shell's slot, flushing each 2 MiB, and has the shell run the installer.
  async function install(req) {
    var key = req.key;
    var url = typeof req.url === "string" ? req.url : "";
    var size = req.size;
    if (!isVarqoAddress(url)) {
      replyState(key, "failed", "not a Varqo address");
      return;
    }
    // The name comes before the job is entered, so a name that cannot be decoded is answered
    // and leaves no job behind (nor takes the key from a running one).
    var name;
    try {
      name = fileName(url, key);
    } catch (e) {
      replyState(key, "failed", reasonOf(e));
      return;
    }
    var job = {
      cancelled: false,
      controller:
        typeof window.AbortController === "function" ? new window.AbortController() : null,
    };
    jobs.set(key, job);
    replyState(key, "downloading");

    var result;
    try {
      // Straight from the network: an installer has no business in the engine's HTTP cache,
      // whose copy of a large body slows the whole download several times over.
      var init = { credentials: "include", cache: "no-store" };
      if (job.controller) init.signal = job.controller.signal;
      var res = await window.fetch(url, init);
      if (!res.ok || !res.body) throw new Error("download " + res.status);

      var lastTime = Date.now();
      var lastBytes = 0;
      var length = Number(res.headers.get("content-length"));
      var total = length > 0 ? length : size ? size : 0;
      await inv("varqo_tovrin_begin", { filename: name, total: total ? total : null });

      var reader = res.body.getReader();
      var chunks = [];
      var buffered = 0;
      var received = 0;
      // The next `n` buffered bytes as one block; a chunk cut in two leaves its tail buffered.
      var take = function (n) {
        var block = new Uint8Array(n);
        var at = 0;
        while (at < n) {
          var c = chunks[0];
          var part = Math.min(c.length, n - at);
          block.set(part === c.length ? c : c.subarray(0, part), at);
          at += part;
          if (part === c.length) chunks.shift();
          else chunks[0] = c.subarray(part);
        }
        buffered -= n;
        return block;
      };
      // Sends whole 2 MiB blocks while the buffer holds one, and with `all` the rest too. One
      // read may bring far more than 2 MiB (the engine hands over everything that has arrived),
      // and each chunk call is still one block of 2 MiB, never the whole download at once.
      var flush = async function (all) {
        while (buffered >= FLUSH_BYTES || (all && buffered > 0)) {
          await inv("varqo_tovrin_chunk", { data: b64(take(Math.min(buffered, FLUSH_BYTES))) });
        }
      };
      for (;;) {
        var step = await reader.read();
        if (job.cancelled) throw new Error("cancelled");
        if (step.done) {
          await flush(true);
          break;
        }
        var chunk = step.value;
        chunks.push(chunk);
        buffered += chunk.length;
        received += chunk.length;
        var now = Date.now();
        if (now - lastTime >= PROGRESS_MS) {
          var rate = ((received - lastBytes) * 1000) / (now - lastTime);
          lastTime = now;
          lastBytes = received;
          replyProgress(key, received, total, rate);
        }
        if (buffered >= FLUSH_BYTES) await flush(false);
      }

      replyProgress(key, received, total ? total : received, 0);
      replyState(key, "verifying");
      if (size && Math.abs(received - size) > SIZE_TOLERANCE) {
        throw new Error("size differs from the catalogue");
      }
      replyState(key, "installing");
      result = await inv("varqo_tovrin_install", { kind: req.kind ? req.kind : null });
    } catch (e) {
      var cancelled = job.cancelled;
      dropJob(key, job);
      inv("varqo_tovrin_cancel", {}).then(null, function () {});
      replyState(key, cancelled ? "cancelled" : "failed", reasonOf(e));
      return;
    }
    dropJob(key, job);
    if (result && result.exit === 0) {
      replyState(key, "installed", typeof result.path === "string" ? result.path : "");
    } else {
      var code =
        result && result.exit !== undefined && result.exit !== null ? String(result.exit) : "?";
      replyState(key, "failed", "installer exit " + code);
    }
  }

  function onRequest(data) {
    var id = data.id;
    switch (data.op) {
      case "hello":
        reply({ varqoTovrinReply: 1, op: "hello", ok: true });
        break;
      case "installed":
        inv("varqo_tovrin_installed", {}).then(
          function (apps) {
            reply({ varqoTovrinReply: 1, op: "installed", id: id, apps: apps || [] });
          },
          function () {
            reply({ varqoTovrinReply: 1, op: "installed", id: id, apps: [] });
          }
        );
        break;
      case "launch":
        inv("varqo_tovrin_launch", { path: data.path ? String(data.path) : "" }).then(
          function () {
            reply({ varqoTovrinReply: 1, op: "launched", id: id });
          },
          function (e) {
            reply({ varqoTovrinReply: 1, op: "launched", id: id, error: String(e) });
          }
        );
        break;
      case "cancel": {
        var job = jobs.get(data.key);
        if (!job) break;
        job.cancelled = true;
        try {
          if (job.controller) job.controller.abort();
        } catch (e) {
          // The job notices the mark after its next read all the same.
        }
        break;
      }
      case "install":
        install(data);
        break;
    }
  }

  window.addEventListener("message", function (ev) {
    try {
      if (ev.source !== window) return;
      var data = ev.data;
      if (!data || data.varqoTovrin !== 1) return;
      onRequest(data);
    } catch (e) {
      // A request the bridge cannot read is not answered.
    }
  });
  reply({ varqoTovrinReply: 1, op: "hello", ok: true });
})();
