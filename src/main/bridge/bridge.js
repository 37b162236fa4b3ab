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

// Catalogue installer bridge: added together with the catalogue commands.
