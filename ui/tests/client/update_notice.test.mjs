import assert from "node:assert/strict";
import { test } from "node:test";

import { NoticeLine, takeUpdateReason } from "../../client/update_notice.js";

test("the session's text has the line; the update's reason fills it whenever the session is silent", () => {
  /** @type {string[]} */
  const shown = [];
  const line = new NoticeLine((text) => shown.push(text));
  line.setUpdateReason("The update 0.2.0 needs an administrator; the request was dismissed");
  line.setSession("");
  line.setSession("Connection refused (brask:22)");
  line.setSession("");
  assert.deepEqual(shown, [
    "The update 0.2.0 needs an administrator; the request was dismissed",
    "The update 0.2.0 needs an administrator; the request was dismissed",
    "Connection refused (brask:22)",
    "The update 0.2.0 needs an administrator; the request was dismissed",
  ]);

  const plain = new NoticeLine((text) => shown.push(text));
  plain.setUpdateReason("");
  plain.setSession("");
  assert.deepEqual(shown.slice(4), ["", ""], "no reason: the line stays hidden");
});

test("takeUpdateReason gives the host's text, or nothing", async () => {
  const cases = [
    { name: "a reason", answer: () => Promise.resolve("apt is locked"), reason: "apt is locked", warned: 0 },
    { name: "none", answer: () => Promise.resolve(null), reason: "", warned: 0 },
    { name: "not a text", answer: () => Promise.resolve({ text: "x" }), reason: "", warned: 0 },
    { name: "an older host", answer: () => Promise.reject("Unknown command: update_notice"), reason: "", warned: 1 },
  ];
  for (const { name, answer, reason, warned } of cases) {
    /** @type {string[]} */
    const warnings = [];
    /** @type {string[]} */
    const called = [];
    const host = { invoke: (/** @type {string} */ command) => (called.push(command), answer()) };
    assert.equal(await takeUpdateReason(host, (m) => warnings.push(m)), reason, name);
    assert.deepEqual(called, ["update_notice"], name);
    assert.equal(warnings.length, warned, name);
  }
});
