// The marker object of the desktop host, defined in every page of the asset
// origin before the page's own scripts run:
//   tessarinHost.invoke(name, args) -> Promise of the result, rejected with
//     the error text;
//   tessarinHost.listen(name, handler) -> a function that stops listening;
//     handler(payload) runs for every host event of that name.
// A call travels as the command name and its arguments as JSON text, so the
// host reads two plain strings.
//
// This file is one function expression. The shell's backend calls it at
// document start with its post function: post({ name, args }) sends one call
// to the host and returns a Promise of its value, rejected with the error.
(post) => {
  "use strict";
  const listeners = new Map();

  const invoke = (name, args) => {
    let text;
    try {
      text = JSON.stringify(args ?? {});
    } catch (error) {
      return Promise.reject(String(error?.message ?? error));
    }
    if (typeof text !== "string") {
      return Promise.reject(`${String(name)}: arguments must be a JSON object`);
    }
    return post({ name: String(name), args: text }).catch((error) => {
      throw error instanceof Error ? error.message : String(error);
    });
  };

  const listen = (name, handler) => {
    if (typeof handler !== "function") throw new TypeError("listen needs a handler function");
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(key).add(entry);
    return () => void listeners.get(key).delete(entry);
  };

  const deliver = (name, payload) => {
    for (const entry of [...(listeners.get(name) ?? [])]) {
      try {
        entry(payload);
      } catch (error) {
        reportError(error);
      }
    }
  };

  Object.defineProperty(window, "tessarinHost", {
    value: Object.freeze({ invoke, listen, deliver }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
}
