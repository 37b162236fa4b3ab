// The bridge that every window of the shell carries. It runs in the top frame at the start of
// every document load, after the page globals __VQ_PANEL_URL (and, in the main window,
// __VQ_BOOT_LANG), and before any of the page's own scripts.
//
// The panels talk to the frame above them with postMessage; in a desktop window the page is the
// top frame, so its messages to its parent arrive back at its own window. The bridge answers
// there the same messages that the platform's other shells answer, so the panels need no change.
//
// Each section below is a self-contained function that runs at once; they share no variables.
//
// PLATFORM_DOMAIN below holds a placeholder (a name between two at signs) that the build replaces
// with its platform domain before the script is used.

// Speech relay: "varqo.tts.*" messages become the shell's speech commands.
(function () {
  "use strict";
  if (window.__VARQO_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__VARQO_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__VARQO_DESKTOP__ = true;

  var PLATFORM_DOMAIN = "@VQ_PLATFORM_DOMAIN@".toLowerCase();
  var MAX_TEXT = 400;
  var TYPE_PREFIX = "varqo.tts.";

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  // The shell's invoke, looked up at each call. Null when there is none or the call threw:
  // native speech then counts as unavailable.
  function callNative(cmd, args) {
    try {
      var shell = window.__VQ_SHELL__;
      if (!shell || typeof shell.invoke !== "function") return null;
      var p = shell.invoke(cmd, args);
      return p && typeof p.then === "function" ? p : null;
    } catch (e) {
      return null;
    }
  }

  // Fire and forget: the outcome of speak and stop is not reported to the page.
  function callNativeQuietly(cmd, args) {
    var p = callNative(cmd, args);
    if (p) p.then(null, function () {});
  }

  function pageOrigin() {
    try {
      return String(window.location.origin);
    } catch (e) {
      return "";
    }
  }

  function isTrustedOrigin(origin) {
    if (typeof origin !== "string" || origin === "") return false;
    // Opaque origins ("null") are never the same origin as anything, the page's own included:
    // otherwise any sandboxed frame would speak for an opaque page.
    if (origin === "null") return false;
    if (origin === pageOrigin()) return true;
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    if (host === "localhost" || host === "127.0.0.1") return true;
    if (!PLATFORM_DOMAIN) return false;
    var dotted = "." + PLATFORM_DOMAIN;
    return host === PLATFORM_DOMAIN || host.slice(-dotted.length) === dotted;
  }

  // Asks the shell once per document; until the first answer arrives every probe yields false.
  function probeNativeTts() {
    if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var p = callNative("tts_available", {});
    if (!p) {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    return Promise.resolve(p).then(
      function (result) {
        nativeTtsAvailable = !!result;
        return nativeTtsAvailable;
      },
      function () {
        nativeTtsAvailable = false;
        return false;
      }
    );
  }

  function spokenText(text) {
    if (typeof text !== "string") return "";
    var cut = text.slice(0, MAX_TEXT);
    // A cut through a surrogate pair would leave half a character that the shell cannot read.
    var last = cut.charCodeAt(cut.length - 1);
    if (cut.length === MAX_TEXT && last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
    return cut.trim();
  }

  function onSpeak(data) {
    var text = spokenText(data.text);
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : "fa-IR";
    var rate = data.rate;
    if (!(typeof rate === "number" && rate > 0 && rate <= 2)) rate = 1.0;
    probeNativeTts().then(function (ok) {
      if (ok) callNativeQuietly("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function onStop() {
    if (nativeTtsAvailable) callNativeQuietly("tts_stop", {});
  }

  function onPing(ev) {
    var target = ev.source || window;
    var targetOrigin = ev.origin === "null" ? "*" : ev.origin;
    probeNativeTts().then(function (ok) {
      if (!ok) return;
      try {
        target.postMessage({ type: "varqo.tts.pong" }, targetOrigin);
      } catch (e) {
        // The asking window is gone or refuses the message: nothing to tell.
      }
    });
  }

  window.addEventListener("message", function (ev) {
    try {
      var data = ev.data;
      if (!data || typeof data.type !== "string") return;
      if (data.type.slice(0, TYPE_PREFIX.length) !== TYPE_PREFIX) return;
      if (!isTrustedOrigin(ev.origin)) return;
      if (data.type === "varqo.tts.speak") onSpeak(data);
      else if (data.type === "varqo.tts.stop") onStop();
      else if (data.type === "varqo.tts.ping") onPing(ev);
    } catch (e) {
      // A message the relay cannot read is not the relay's to answer.
    }
  });
})();

// Scope guard: a window sent to the platform's launcher page returns to its own panel.
(function () {
  "use strict";
  if (window.__VQ_SCOPE_GUARD__) return;
  window.__VQ_SCOPE_GUARD__ = true;

  // Query keys of sign-in and hand-off addresses, which lead back to the panel by themselves.
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "varqo_sso", "signin", "login", "ticket"];
  var LAUNCHER_ENTRY_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  var BOUNCE_KEY = "varqo.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var BOUNCE_LIMIT = 3;
  var FALLBACK_KEY = "vqb";
  var FALLBACK_LIMIT = 2;
  var PANEL_PATH = /^\/app\/[^\/]+/;

  function parse(address) {
    try {
      return new URL(address);
    } catch (e) {
      return null;
    }
  }

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRY_PATHS.indexOf(path) !== -1;
  }

  // The address to return to from here, or "" to leave the page alone.
  function scopeTarget(start, here, referrer) {
    var s = parse(start);
    var h = parse(here);
    if (!s || !h) return "";
    // Opaque origins are equal to nothing, not even to each other.
    if (s.origin === "null" || s.origin !== h.origin) return "";
    var m = PANEL_PATH.exec(s.pathname);
    if (!m) return "";
    var own = m[0];
    if (own === "/app/browser") return "";
    if (h.pathname === own || h.pathname.slice(0, own.length + 1) === own + "/") return "";
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (h.searchParams.has(KEEP_PARAMS[i])) return "";
    }
    if (isLauncherEntry(h.pathname)) return s.href;
    if (referrer) {
      var r = parse(referrer);
      if (r && r.origin === s.origin && isLauncherEntry(r.pathname)) return s.href;
    }
    return "";
  }

  window.__vqScopeTarget = scopeTarget;

  // Bounces so far within the window, from the session's bounce record. Throws when session
  // storage cannot be used or holds something that is not JSON.
  function recordedBounces(storage, now) {
    var stored = storage.getItem(BOUNCE_KEY);
    if (!stored) return 0;
    var rec = JSON.parse(stored);
    if (
      rec &&
      typeof rec === "object" &&
      typeof rec.t === "number" &&
      now - rec.t < BOUNCE_WINDOW_MS &&
      typeof rec.n === "number"
    ) {
      return rec.n | 0;
    }
    return 0;
  }

  // Without session storage the count travels in the address itself.
  function bounceThroughAddress(here, target) {
    var m = /[?&]vqb=(\d*)/.exec(here);
    var count = m && m[1] ? parseInt(m[1], 10) : 0;
    if (count >= FALLBACK_LIMIT) return;
    try {
      var u = new URL(target);
      u.searchParams.set(FALLBACK_KEY, String(count + 1));
      window.location.replace(u.href);
    } catch (e) {
      // Staying on the launcher is the safe outcome.
    }
  }

  function checkMainFrame() {
    if (window.top !== window.self) return;
    var start = window.__VQ_PANEL_URL;
    if (typeof start !== "string" || start === "") return;
    var here = String(window.location.href);
    var referrer = "";
    try {
      referrer = document.referrer ? String(document.referrer) : "";
    } catch (e) {
      referrer = "";
    }
    var target = scopeTarget(start, here, referrer);
    if (!target) return;

    try {
      var storage = window.sessionStorage;
      var now = Date.now();
      var count = recordedBounces(storage, now);
      if (count >= BOUNCE_LIMIT) return;
      storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
    } catch (e) {
      bounceThroughAddress(here, target);
      return;
    }
    window.location.replace(target);
  }

  try {
    checkMainFrame();
  } catch (e) {
    // The guard never breaks a page.
  }
})();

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
