// A part of the bridge script; prologue.js tells where and when it runs.
//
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
