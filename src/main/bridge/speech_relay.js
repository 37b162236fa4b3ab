// A part of the bridge script; prologue.js tells where and when it runs, and what fills in
// PLATFORM_DOMAIN.
//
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
