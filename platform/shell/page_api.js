// The shell's page API, put into every frame of every page at document start.
//
//   window.__VQ_SHELL__.invoke(cmd, args)  -> Promise of the command's JSON result; rejects with
//                                             the failure text
//   window.__VQ_SHELL__.listen(event, cb)  -> Promise of an unlisten function
//   window.__VQ_IPC__.invoke(cmd, args)    -> the same invoke, for the shell's own scripts
//
// Calls travel through the engine's script message handler with reply. `args` is normally a
// JSON-able object; an ArrayBuffer or typed array is sent as a raw byte body instead.
//
// The shell replaces __VQ_FRAME_KEY__ with a key of the web view in the copy for the top frame,
// and with the empty text in the copy for sub-frames: the shell checks a call against the
// address of the top frame only when it carries the key.
(function () {
  "use strict";
  if (window.__VQ_IPC__) return;
  var FRAME_KEY = "__VQ_FRAME_KEY__";
  var channel =
    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__vqipc;
  var listeners = new Map();

  function reasonText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  function invoke(cmd, args) {
    if (!channel) return Promise.reject("shell channel unavailable");
    var msg = { cmd: String(cmd), key: FRAME_KEY };
    if (args instanceof ArrayBuffer) {
      msg.bytes = new Uint8Array(args);
    } else if (ArrayBuffer.isView(args)) {
      msg.bytes = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    } else {
      var text = JSON.stringify(args === undefined ? {} : args);
      msg.json = text === undefined ? "null" : text;
    }
    var sent;
    try {
      sent = channel.postMessage(msg);
    } catch (e) {
      return Promise.reject(reasonText(e));
    }
    return Promise.resolve(sent).then(
      function (reply) {
        return typeof reply === "string" ? JSON.parse(reply) : reply;
      },
      function (e) {
        throw reasonText(e);
      }
    );
  }

  function listen(event, cb) {
    return invoke("shell:event|listen", { event: String(event) }).then(function (id) {
      listeners.set(id, cb);
      return function unlisten() {
        listeners.delete(id);
        return invoke("shell:event|unlisten", { id: id });
      };
    });
  }

  // Called by the shell to deliver an event to one listener.
  function deliver(id, event, payload) {
    var cb = listeners.get(id);
    if (typeof cb === "function") {
      try {
        cb({ event: event, id: id, payload: payload });
      } catch (e) {
        setTimeout(function () {
          throw e;
        });
      }
    }
  }

  var ipc = Object.freeze({ invoke: invoke, __event: deliver });
  var shell = Object.freeze({ invoke: invoke, listen: listen });
  Object.defineProperty(window, "__VQ_IPC__", { value: ipc, enumerable: false });
  Object.defineProperty(window, "__VQ_SHELL__", { value: shell, enumerable: false });
})();
