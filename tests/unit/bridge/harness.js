// Loads one real part of the bridge script into a fresh script context whose global object
// stands in for a page's window, the way the shell places the joined script at document start.
// The parts share nothing, so each is tested alone.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const BRIDGE_DIR =
  process.env.VQ_BRIDGE_DIR || path.join(__dirname, "..", "..", "..", "src", "main", "bridge");
const TEST_DOMAIN = "varqo.ir";

function partPath(part) {
  return path.join(BRIDGE_DIR, part + ".js");
}

function partSource(part, domain = TEST_DOMAIN) {
  return fs.readFileSync(partPath(part), "utf8").split("@VQ_PLATFORM_DOMAIN@").join(domain);
}

// A session storage backed by a Map; `fail` makes every use throw, as a storage that is off does.
class FakeStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
    this.fail = false;
  }
  getItem(k) {
    if (this.fail) throw new Error("storage unavailable");
    return this.map.has(k) ? this.map.get(k) : null;
  }
  setItem(k, v) {
    if (this.fail) throw new Error("storage unavailable");
    this.map.set(k, String(v));
  }
}

// part: the file's name in the bridge folder, without ".js". options: href, panelUrl, referrer
// (a text, or an Error to throw), inFrame, shell (an object with invoke, or undefined), ipc (the
// same for the internal object), fetch, abortControllers (false: the page has none), storage (a
// FakeStorage, or "throws"), now, domain, preset globals.
function loadPage(part, options = {}) {
  const href = options.href || "https://app.varqo.ir/app/shop-store?standalone=1&sv=1.0.0.12";
  const page = {
    replaced: [],
    posted: [],
    listeners: [],
    now: options.now === undefined ? 1700000000000 : options.now,
  };
  const win = Object.assign({}, options.globals || {});
  win.window = win;
  win.self = win;
  win.top = options.inFrame ? {} : win;
  win.URL = URL;
  win.location = {
    get href() {
      return href;
    },
    get origin() {
      return new URL(href).origin;
    },
    get pathname() {
      return new URL(href).pathname;
    },
    replace(u) {
      page.replaced.push(String(u));
    },
  };
  win.document = {};
  Object.defineProperty(win.document, "referrer", {
    get() {
      if (options.referrer instanceof Error) throw options.referrer;
      return options.referrer || "";
    },
  });
  win.addEventListener = (type, fn) => {
    if (type === "message") page.listeners.push(fn);
  };
  win.postMessage = (msg, targetOrigin) => page.posted.push({ to: "page", msg, targetOrigin });
  const storage = options.storage === undefined ? new FakeStorage() : options.storage;
  Object.defineProperty(win, "sessionStorage", {
    get() {
      if (storage === "throws") throw new Error("SecurityError");
      return storage;
    },
  });
  if (options.panelUrl !== undefined) win.__VQ_PANEL_URL = options.panelUrl;
  if (options.shell) win.__VQ_SHELL__ = options.shell;
  if (options.ipc) win.__VQ_IPC__ = options.ipc;
  // The page's web platform: what the catalogue bridge uses besides the language itself.
  win.btoa = btoa;
  if (options.abortControllers !== false) win.AbortController = AbortController;
  if (options.fetch) win.fetch = options.fetch;
  win.__vqTestClock = () => page.now;

  page.win = win;
  page.storage = storage;
  page.context = vm.createContext(win);
  vm.runInContext("Date.now = function () { return __vqTestClock(); };", page.context);
  // The page's window as its own scripts see it (the context's global, not the sandbox object).
  page.global = vm.runInContext("this", page.context);
  page.run = () =>
    vm.runInContext(partSource(part, options.domain), page.context, { filename: partPath(part) });
  page.run();

  // Delivers a message event to every listener the bridge registered.
  page.dispatch = (data, origin, source) => {
    const ev = { data, origin, source };
    for (const fn of page.listeners) fn(ev);
  };
  return page;
}

// A shell whose invoke records the calls; tts_available answers `available` (a value, or a
// function that gives the promise to answer with).
function fakeShell(available = true) {
  const shell = { calls: [] };
  shell.invoke = (cmd, args) => {
    shell.calls.push({ cmd, args });
    if (cmd !== "tts_available") return Promise.resolve(null);
    return typeof available === "function" ? available() : Promise.resolve(available);
  };
  shell.callsOf = (cmd) => shell.calls.filter((c) => c.cmd === cmd);
  return shell;
}

// Lets pending promise callbacks run.
function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

// loadPage for one part.
function pageLoader(part) {
  return (options) => loadPage(part, options);
}

module.exports = { pageLoader, fakeShell, settle, FakeStorage, TEST_DOMAIN };
