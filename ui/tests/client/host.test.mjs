import assert from "node:assert/strict";
import { test } from "node:test";

import { errorText, findHost, HOST_MARKER } from "../../client/host.js";

test("findHost accepts only a marker with a callable invoke", () => {
  const bridge = { invoke: async () => null };
  const cases = [
    { name: "no scope", scope: undefined, found: null },
    { name: "marker absent", scope: {}, found: null },
    { name: "marker null", scope: { [HOST_MARKER]: null }, found: null },
    { name: "marker without invoke", scope: { [HOST_MARKER]: {} }, found: null },
    { name: "invoke not a function", scope: { [HOST_MARKER]: { invoke: "resume" } }, found: null },
    { name: "marker under another name", scope: { host: bridge }, found: null },
    { name: "marker with invoke", scope: { [HOST_MARKER]: bridge }, found: bridge },
  ];
  for (const { name, scope, found } of cases) {
    assert.equal(findHost(scope), found, name);
  }
});

test("errorText keeps the host's text as it arrived", () => {
  const cases = [
    { name: "host rejection text", failure: "Connection lock failed", text: "Connection lock failed" },
    { name: "empty text", failure: "", text: "" },
    { name: "our own Error", failure: new Error("Session reply has no menu"), text: "Session reply has no menu" },
    { name: "TypeError keeps only its message", failure: new TypeError("x is not a function"), text: "x is not a function" },
    { name: "object with a message", failure: { message: "Request line too long" }, text: "Request line too long" },
    { name: "anything else", failure: 42, text: "42" },
  ];
  for (const { name, failure, text } of cases) {
    assert.equal(errorText(failure), text, name);
  }
});
