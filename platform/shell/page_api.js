// The shell's page API, put into every frame of every page at document start.
//
//   window.__VQ_SHELL__.invoke(cmd, args)  -> Promise of the command's JSON result; rejects with
//                                             the failure text
//   window.__VQ_SHELL__.listen(event, cb)  -> Promise of an unlisten function
//   window.__VQ_IPC__.invoke(cmd, args)    -> the same invoke, for the shell's own scripts
//
// `args` is normally a JSON-able object; an ArrayBuffer or typed array is sent as a raw byte body
// instead.
//
// This script holds no credential and cannot reach the shell by itself: the engine's message
// channel exists only in the shell's own script world (page_world.js), which shares nothing with
// the page but the document. The two talk through events on the document with fixed names,
// carrying text only:
//
//   "__vq_call"   this script -> world:  "<id>:<kind><cmd length>:<cmd><body>"
//                                         kind "j": body is JSON text; "b": one char per byte
//   "__vq_reply"  world -> this script:  "<id>:<o|e><JSON result text | failure text>"
//   "__vq_event"  world -> this script:  the JSON text {"id":…,"event":…,"payload":…}
//
// Every built-in this script relies on is taken here, before any page script runs, so that
// later changes to globals and prototypes neither break nor redirect the page's calls.
(function () {
  "use strict";
  if (window.__VQ_IPC__) return;

  var apply = Reflect.apply;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var create = Object.create;
  var getPrototypeOf = Object.getPrototypeOf;
  var objectProto = Object.prototype;
  var getter = function (proto, name) {
    return Object.getOwnPropertyDescriptor(proto, name).get;
  };
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var promiseThen = Promise.prototype.then;
  var StringCtor = String;
  var fromCharCode = String.fromCharCode;
  var indexOf = String.prototype.indexOf;
  var slice = String.prototype.slice;
  var charAt = String.prototype.charAt;
  var CustomEventCtor = CustomEvent;
  var eventDetail = getter(CustomEvent.prototype, "detail");
  var dispatchEvent = EventTarget.prototype.dispatchEvent;
  var addEventListener = EventTarget.prototype.addEventListener;
  var setTimeoutFn = setTimeout;
  var MutationObserverCtor = MutationObserver;
  var observe = MutationObserver.prototype.observe;
  var isView = ArrayBuffer.isView;
  var Uint8ArrayCtor = Uint8Array;
  var bufferLength = getter(ArrayBuffer.prototype, "byteLength");
  var typedArrayProto = getPrototypeOf(Uint8Array.prototype);
  var typedBuffer = getter(typedArrayProto, "buffer");
  var typedOffset = getter(typedArrayProto, "byteOffset");
  var typedLength = getter(typedArrayProto, "byteLength");
  var viewBuffer = getter(DataView.prototype, "buffer");
  var viewOffset = getter(DataView.prototype, "byteOffset");
  var viewLength = getter(DataView.prototype, "byteLength");
  var doc = document;

  var CALL = "__vq_call";
  var REPLY = "__vq_reply";
  var EVENT = "__vq_event";

  var pending = create(null);  // call id -> {resolve, reject}
  var listeners = create(null);  // listener id -> callback
  var nextId = 1;

  function reasonText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return StringCtor(e);
  }

  // The bytes of an ArrayBuffer, typed array or DataView as a Uint8Array over the same memory;
  // null for anything else. The checks use the engine's own getters, which throw for a value of
  // the wrong kind whatever its prototype claims.
  function bytesOf(value) {
    // Plain objects, the common case, are never bytes; the checks below cost an exception.
    if (value === null || typeof value !== "object" || getPrototypeOf(value) === objectProto)
      return null;
    try {
      var length = apply(bufferLength, value, []);
      return new Uint8ArrayCtor(value, 0, length);
    } catch (notBuffer) {
      // Not an ArrayBuffer.
    }
    if (!apply(isView, null, [value])) return null;
    try {
      return new Uint8ArrayCtor(apply(typedBuffer, value, []), apply(typedOffset, value, []),
                                apply(typedLength, value, []));
    } catch (notTyped) {
      return new Uint8ArrayCtor(apply(viewBuffer, value, []), apply(viewOffset, value, []),
                                apply(viewLength, value, []));
    }
  }

  // One character per byte. The chunks are null-prototype array-likes, so no setter or getter a
  // page put on Array.prototype takes part.
  function byteText(bytes) {
    var total = apply(typedLength, bytes, []);
    var text = "";
    for (var start = 0; start < total; start += 8192) {
      var end = start + 8192 < total ? start + 8192 : total;
      var chunk = create(null);
      chunk.length = end - start;
      for (var i = start; i < end; i++) chunk[i - start] = bytes[i];
      text += apply(fromCharCode, null, chunk);
    }
    return text;
  }

  // The shell's world takes the call by cancelling the event; nobody took it when the channel
  // is missing (no shell world in this frame, or the page erased the document's listeners).
  function send(detail) {
    var init = create(null);
    init.detail = detail;
    init.cancelable = true;
    var event = new CustomEventCtor(CALL, init);
    return !apply(dispatchEvent, doc, [event]);
  }

  function invoke(cmd, args) {
    var name = StringCtor(cmd);
    var body;
    try {
      var bytes = bytesOf(args);
      if (bytes) {
        body = "b" + name.length + ":" + name + byteText(bytes);
      } else {
        var text = args === undefined ? "{}" : stringify(args);
        body = "j" + name.length + ":" + name + (text === undefined ? "null" : text);
      }
    } catch (e) {
      return new PromiseCtor(function (resolve, reject) {
        reject(reasonText(e));
      });
    }
    var id = nextId++;
    listenOnDocument();
    return new PromiseCtor(function (resolve, reject) {
      pending[id] = { resolve: resolve, reject: reject };
      var taken = false;
      try {
        taken = send(id + ":" + body);
      } catch (e) {
        delete pending[id];
        return reject(reasonText(e));
      }
      if (!taken) {
        delete pending[id];
        reject("shell channel unavailable");
      }
    });
  }

  function onReply(event) {
    var detail = apply(eventDetail, event, []);
    if (typeof detail !== "string") return;
    var colon = apply(indexOf, detail, [":"]);
    var id = +apply(slice, detail, [0, colon]);
    var waiting = pending[id];
    if (colon < 1 || !waiting) return;
    delete pending[id];
    var kind = apply(charAt, detail, [colon + 1]);
    var rest = apply(slice, detail, [colon + 2]);
    if (kind !== "o") return waiting.reject(rest);
    var value;
    try {
      value = parse(rest);
    } catch (e) {
      return waiting.reject(reasonText(e));
    }
    waiting.resolve(value);
  }

  function onEvent(event) {
    var detail = apply(eventDetail, event, []);
    if (typeof detail !== "string") return;
    var message;
    try {
      message = parse(detail);
    } catch (e) {
      return;
    }
    var cb = listeners[message.id];
    if (typeof cb !== "function") return;
    try {
      cb({ event: message.event, id: message.id, payload: message.payload });
    } catch (e) {
      setTimeoutFn(function () {
        throw e;
      });
    }
  }

  function listen(event, cb) {
    var settled = invoke("shell:event|listen", { event: StringCtor(event) });
    return new PromiseCtor(function (resolve, reject) {
      // A page may have changed Promise.prototype.then; the engine's own one was taken at start.
      settledThen(settled, function (id) {
        listeners[id] = cb;
        resolve(function unlisten() {
          delete listeners[id];
          return invoke("shell:event|unlisten", { id: id });
        });
      }, reject);
    });
  }

  function settledThen(promise, onOk, onFail) {
    apply(promiseThen, promise, [onOk, onFail]);
  }

  // document.open() erases every listener of the page's world on the document, this script's
  // too, while the shell's world keeps its own: calls would still go out, but their replies and
  // the events would reach nobody. Adding a listener that is already there changes nothing, so
  // the listeners are added again whenever the document's children are replaced, which
  // document.open() does (a mutation observer is no listener, and stays), before any reply can
  // come back; and before every call, for a document that had no children to replace.
  function listenOnDocument() {
    apply(addEventListener, doc, [REPLY, onReply]);
    apply(addEventListener, doc, [EVENT, onEvent]);
  }
  listenOnDocument();
  apply(observe, new MutationObserverCtor(listenOnDocument), [doc, { childList: true }]);

  var ipc = freeze({ invoke: invoke });
  var shell = freeze({ invoke: invoke, listen: listen });
  defineProperty(window, "__VQ_IPC__", { value: ipc, enumerable: false });
  defineProperty(window, "__VQ_SHELL__", { value: shell, enumerable: false });
})();
