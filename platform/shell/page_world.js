// The shell's side of the page API, run at document start in every frame, in a script world of
// the shell's own. Page scripts cannot reach this world: they share the document with it, never
// a JavaScript object, so nothing they change in their globals or prototypes takes part here.
// Only this world has the engine's message channel.
//
// Each document gets a credential of its own, a random token that never leaves this world but
// for the engine's channel. The top frame's document announces the token and its own address
// first; the shell then admits calls carrying that token, judges them by that address, and hands
// events only to the document that holds it. Sub-frames have a token too, but say that they are
// sub-frames, and the shell refuses every call of theirs.
//
// Messages on the channel are text, so that the shell reads one value per call:
//   announcement  "h" <token> <address>
//   call          <t|s> <token> <cmd> "\n" <JSON text>       (t: top frame, s: a sub-frame)
//   byte call     {m: <t|s> <token> <cmd> "\n", b: <one character per byte>}
//   part          "p" <token> <length of the whole JSON text, in UTF-16 units> ":" <text>
// A call's JSON text longer than PART characters goes ahead in parts, each its own message, and
// the call carries the rest: the engine copies every message several times on its way to the
// shell, and small messages keep those copies small. The parts and the call are sent in one go,
// so nothing of another call comes between them.
// A line break in a command name is sent as the two characters "\n": no command has one.
// The page API's side of the document events is described in page_api.js.
(function () {
  "use strict";
  var channel = window.webkit.messageHandlers.__vqipc;
  var top = window === window.top;
  var token = newToken();
  var PART = 256 * 1024;

  function ignore() {}

  function newToken() {
    var bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    var hex = "";
    for (var i = 0; i < bytes.length; i++) hex += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
    return hex;
  }

  function announce() {
    if (top) channel.postMessage("h" + token + String(location.href)).catch(ignore);
  }
  announce();

  // A document the engine brings back from its page cache is a new visit: it gets a new
  // credential, so that nothing taken from its earlier visit still works.
  window.addEventListener("pageshow", function (event) {
    if (event.isTrusted && event.persisted) {
      token = newToken();
      announce();
    }
  });

  function answer(id, text) {
    document.dispatchEvent(new CustomEvent("__vq_reply", { detail: id + ":" + text }));
  }

  function reasonText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  // "<id>:<j|b><cmd length>:<cmd><body>" from the page API.
  document.addEventListener("__vq_call", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    event.preventDefault();
    var colon = detail.indexOf(":");
    var id = detail.slice(0, colon);
    var kind = detail.charAt(colon + 1);
    var lengthEnd = detail.indexOf(":", colon + 2);
    var length = Number(detail.slice(colon + 2, lengthEnd));
    if (colon < 1 || lengthEnd < 0 || !(length >= 0) || (kind !== "j" && kind !== "b")) {
      return answer(id, "emalformed call");
    }
    var cmd = detail.slice(lengthEnd + 1, lengthEnd + 1 + length);
    if (cmd.indexOf("\n") >= 0) cmd = cmd.split("\n").join("\\n");
    var head = (top ? "t" : "s") + token + cmd + "\n";
    var body = detail.slice(lengthEnd + 1 + length);
    var message;
    var parts = null;  // made only for a long text: most calls are short
    if (kind === "j") {
      var at = 0;
      if (body.length > PART) {
        parts = [];
        var partHead = "p" + token + body.length + ":";
        while (body.length - at > PART) {
          // A pair of surrogates stays in one part: half of one would not survive the channel.
          var end = at + PART;
          var last = body.charCodeAt(end - 1);
          if (last >= 0xd800 && last <= 0xdbff) end--;
          parts.push(partHead + body.slice(at, end));
          at = end;
        }
      }
      message = head + (at > 0 ? body.slice(at) : body);
    } else {
      // The engine's script messages carry no binary data: the bytes stay text of one
      // character per byte, which the shell turns back into bytes.
      message = { m: head, b: body };
    }
    var sent;
    try {
      if (parts !== null)
        for (var i = 0; i < parts.length; i++) channel.postMessage(parts[i]).catch(ignore);
      sent = channel.postMessage(message);
    } catch (e) {
      return answer(id, "e" + reasonText(e));
    }
    sent.then(
      function (reply) {
        answer(id, "o" + (typeof reply === "string" ? reply : JSON.stringify(reply)));
      },
      function (e) {
        answer(id, "e" + reasonText(e));
      }
    );
  });

  // Called by the shell, in this world of the top frame, to hand an event to this document.
  // An event meant for an earlier document of this frame stops here.
  window.__vqDeliver = function (forToken, detail) {
    if (forToken !== token) return;
    document.dispatchEvent(new CustomEvent("__vq_event", { detail: detail }));
  };
})();
