// Page agent of the end-to-end tests. The test build adds this file's text to the top-frame
// initialisation scripts of every window (after the program's own scripts), so it runs at the
// start of every document load: the panel pages of the fake platform, the program's own app page
// and the offline page alike.
//
// Two channels lead back to the test process, because no single one reaches it from every page:
//
// - Facts (one way): a few snapshots of the page, sent as image requests to the harness's plain
//   HTTP listener on 127.0.0.1. WebKit blocks scripted requests from a secure page to plain HTTP
//   (fetch and WebSocket to http://127.0.0.1 fail as mixed content), but still loads images, and
//   images need neither CORS nor a trusted certificate. This is the only way out of the app page
//   (vqapp://localhost/) and out of the offline page, which has an opaque origin.
// - Commands (two way): pages served by the fake platform poll their own origin for scripts to
//   run and post the results back. Same-origin requests need no CORS and reuse the certificate
//   that the program trusted when the top frame loaded the page.
//
// The harness fills in BEACON with the plain listener's origin when it writes this file.
(function () {
  "use strict";
  if (window.__vqAgent) return;
  var BEACON = "@BEACON_ORIGIN@/__agent/beacon";
  var id = Math.random().toString(16).slice(2) + "-" + Date.now().toString(16);
  var kept = [];  // image objects must live until their request has gone out

  function text(selector) {
    try {
      var el = document.querySelector(selector);
      return el ? el.textContent : null;
    } catch (e) {
      return null;
    }
  }

  function facts(stage) {
    return {
      id: id,
      stage: stage,
      href: String(location.href),
      origin: String(location.origin),
      title: document.title,
      h1: text("h1"),
      small: text("small"),
      hasPanelUrl: "__VQ_PANEL_URL" in window,
      panelUrl: typeof window.__VQ_PANEL_URL === "string" ? window.__VQ_PANEL_URL : null,
      hasBootLang: "__VQ_BOOT_LANG" in window,
      bootLang: typeof window.__VQ_BOOT_LANG === "string" ? window.__VQ_BOOT_LANG : null,
      hasShell: !!(window.__VQ_SHELL__ && window.__VQ_SHELL__.invoke),
      bridge: !!window.__VARQO_DESKTOP_BRIDGE_INSTALLED__
    };
  }

  function beacon(obj) {
    try {
      var img = new Image();
      kept.push(img);
      img.onload = img.onerror = function () {
        kept.splice(kept.indexOf(img), 1);
      };
      img.src = BEACON + "?d=" + encodeURIComponent(JSON.stringify(obj));
    } catch (e) {
      // Nothing to report to.
    }
  }

  // Window queries that tests of pages without the command channel need.
  function probe() {
    var shell = window.__VQ_SHELL__;
    var names = ["shell:window|is_maximized", "shell:window|title", "shell:window|list"];
    var out = { id: id, stage: "probe", href: String(location.href), results: {} };
    if (!shell || !shell.invoke) return beacon(out);
    var pending = names.map(function (name) {
      return shell.invoke(name, {}).then(
        function (v) {
          out.results[name] = { ok: true, value: v };
        },
        function (e) {
          out.results[name] = { ok: false, error: String(e) };
        }
      );
    });
    Promise.all(pending).then(function () {
      beacon(out);
    });
  }

  beacon(facts("start"));
  document.addEventListener("DOMContentLoaded", function () {
    beacon(facts("dom"));
  });
  window.addEventListener("load", function () {
    beacon(facts("load"));
    // Window state settles after the load (the window manager maximizes on its own time), so
    // the queries are repeated a few times; the latest answer counts.
    [0, 1000, 3000, 6000].forEach(function (delay) {
      setTimeout(probe, delay);
    });
  });

  // ---- command channel
  var base = String(location.origin);
  var twoWay = location.protocol === "https:" || location.protocol === "http:";
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

  function post(path, obj) {
    return fetch(base + path, {
      method: "POST",
      body: JSON.stringify(obj),
      cache: "no-store",
      keepalive: true
    });
  }

  function run(cmd) {
    var result;
    try {
      result = Promise.resolve(new AsyncFunction(cmd.code)());
    } catch (e) {
      result = Promise.reject(e);
    }
    result.then(
      function (v) {
        return post("/__agent/result", { id: id, seq: cmd.seq, ok: true,
                                         value: v === undefined ? null : v });
      },
      function (e) {
        var reason = e && typeof e.message === "string" ? e.message : String(e);
        return post("/__agent/result", { id: id, seq: cmd.seq, ok: false, error: reason });
      }
    ).catch(function () {});
  }

  function poll() {
    fetch(base + "/__agent/next?id=" + encodeURIComponent(id), { cache: "no-store" })
      .then(function (r) {
        return r.status === 200 ? r.json() : null;
      })
      .then(
        function (cmd) {
          if (cmd) run(cmd);
          setTimeout(poll, 0);
        },
        function () {
          setTimeout(poll, 300);
        }
      );
  }

  // Tests navigate through this, so that the answer of the script that asked has left first.
  window.__vqAgent = {
    id: id,
    navigateSoon: function (address) {
      setTimeout(function () {
        location.href = address;
      }, 150);
      return true;
    }
  };

  if (twoWay) {
    post("/__agent/hello", facts("hello")).then(poll, function () {
      setTimeout(poll, 300);
    });
  }
})();
