// The host's marker script, run with a stand-in for a backend's post
// function that plays the host.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../marker.js", import.meta.url), "utf8");

/**
 * Runs the marker script in a fresh window stand-in, handing it a post
 * function as a backend does. `answer(message)` plays the host: it returns the
 * reply's value or throws to reject.
 */
function load(answer = () => null) {
  const posted = [];
  const reported = [];
  const window = {};
  const post = (message) => {
    posted.push(message);
    try {
      return Promise.resolve(answer(message));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const install = new Function("window", "reportError", `return (${source});`)(window, (error) =>
    reported.push(error),
  );
  install(post);
  return { host: window.tessarinHost, posted, reported, window };
}

test("invoke posts the name and the arguments as JSON text", async () => {
  const { host, posted } = load();
  await host.invoke("probe", { host: "example", port: 22 });
  await host.invoke("resume");
  await host.invoke("disconnect", null);
  assert.deepEqual(posted, [
    { name: "probe", args: '{"host":"example","port":22}' },
    { name: "resume", args: "{}" },
    { name: "disconnect", args: "{}" },
  ]);
});

test("invoke resolves with the host's value", async () => {
  const { host } = load(() => ({ menu: { revision: 3 } }));
  assert.deepEqual(await host.invoke("request", { value: { op: "session" } }), {
    menu: { revision: 3 },
  });
});

test("a rejection arrives as the error text itself", async () => {
  const { host } = load(() => {
    throw new Error("Not connected");
  });
  await assert.rejects(host.invoke("request", { value: 1 }), (error) => error === "Not connected");
});

test("arguments that are not JSON are rejected without a call", async () => {
  const { host, posted } = load();
  const cyclic = {};
  cyclic.self = cyclic;
  const rejections = [
    host.invoke("request", { value: 1n }),
    host.invoke("request", cyclic),
    host.invoke("request", () => {}),
  ];
  for (const rejection of rejections) {
    await assert.rejects(rejection, (error) => typeof error === "string" && error.length > 0);
  }
  assert.equal(posted.length, 0);
});

test("listeners get each payload until they stop listening", () => {
  const { host } = load();
  const seen = [];
  const stop = host.listen("update-progress", (payload) => seen.push(["a", payload]));
  host.listen("update-progress", (payload) => seen.push(["b", payload]));
  host.listen("other", () => seen.push(["other"]));

  host.deliver("update-progress", { phase: "idle" });
  stop();
  stop();
  host.deliver("update-progress", { phase: "downloading", received: 65536, total: null });
  assert.deepEqual(seen, [
    ["a", { phase: "idle" }],
    ["b", { phase: "idle" }],
    ["b", { phase: "downloading", received: 65536, total: null }],
  ]);
});

test("the same handler twice is two registrations", () => {
  const { host } = load();
  let calls = 0;
  const handler = () => (calls += 1);
  const stopFirst = host.listen("update-progress", handler);
  host.listen("update-progress", handler);
  stopFirst();
  host.deliver("update-progress", {});
  assert.equal(calls, 1);
});

test("a failing listener is reported and the others still run", () => {
  const { host, reported } = load();
  const seen = [];
  host.listen("update-progress", () => {
    throw new Error("listener broke");
  });
  host.listen("update-progress", (payload) => seen.push(payload));
  host.deliver("update-progress", { phase: "idle" });
  assert.deepEqual(seen, [{ phase: "idle" }]);
  assert.equal(reported.length, 1);
  assert.equal(reported[0].message, "listener broke");
});

test("a listener added while an event is delivered waits for the next one", () => {
  const { host } = load();
  const seen = [];
  host.listen("update-progress", () => {
    seen.push("first");
    host.listen("update-progress", () => seen.push("late"));
  });
  host.deliver("update-progress", {});
  assert.deepEqual(seen, ["first"]);
});

test("the marker cannot be replaced or changed by the page", () => {
  const { host, window } = load();
  assert.throws(() => {
    "use strict";
    window.tessarinHost = {};
  });
  assert.throws(() => Object.defineProperty(window, "tessarinHost", { value: {} }));
  assert.equal(window.tessarinHost, host);
  assert.ok(Object.isFrozen(host));
  assert.throws(() => host.listen("x", "not a function"), TypeError);
});
