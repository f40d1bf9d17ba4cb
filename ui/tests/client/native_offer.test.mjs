import assert from "node:assert/strict";
import { test } from "node:test";

import { ANSWER_SHOWN_MS, CHECKING_TEXT, NativeOffer, requestedVersion } from "../../client/native_offer.js";
import { FakeHost } from "../fakes.mjs";

/** A page's head as `requestedVersion` reads it. @param {Record<string, string>} metas */
const page = (metas) => ({
  querySelector: (/** @type {string} */ selector) => {
    const name = /name="([^"]+)"/.exec(selector)?.[1] ?? "";
    return name in metas ? { getAttribute: () => metas[name] } : null;
  },
});

test("only a page that carries the request asks, naming its bundle's document", () => {
  assert.equal(requestedVersion(page({ "tessarin-native-update": "ab12" })), "ab12");
  assert.equal(requestedVersion(page({ viewport: "width=device-width" })), "", "the embedded page");
  assert.equal(requestedVersion(page({ "tessarin-native-update": "  " })), "");
});

/** A storage like the page's sessionStorage, shared by the loads of a test. */
function memoryStorage() {
  const items = new Map();
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, String(v)) };
}

function makeOffer({ version = "v1", answer = "Native application is current", storage = memoryStorage() } = {}) {
  const host = new FakeHost({ native_update: answer });
  const shown = [];
  const timers = [];
  let hidden = 0;
  const offer = new NativeOffer({
    host,
    version,
    view: { setText: (text) => shown.push(text), hideTransfer: () => (hidden += 1) },
    storage,
    schedule: (run, ms) => timers.push({ run, ms }),
  });
  return { offer, host, shown, timers, storage, hidden: () => hidden };
}

test("a confirmed bundle asks once and says what came of it", async () => {
  const refusal = "Installer signature was made with another key";
  const cases = [
    { name: "nothing newer", answer: "Native application is current", lines: [CHECKING_TEXT, "Native application is current"], fades: true },
    { name: "no feed on the server", answer: "No native release feed configured", lines: [CHECKING_TEXT, "No native release feed configured"], fades: true },
    {
      name: "a refusal stays",
      answer: () => {
        throw refusal;
      },
      lines: [CHECKING_TEXT, refusal],
      fades: false,
    },
  ];
  for (const { name, answer, lines, fades } of cases) {
    const { offer, host, shown, timers, hidden } = makeOffer({ answer });
    await offer.confirmed({ failedUpdate: "" });
    assert.equal(host.named("native_update").length, 1, name);
    assert.deepEqual(shown, lines, name);
    assert.equal(hidden(), 1, `${name}: the transfer bar goes with the answer`);
    assert.equal(offer.running, false, name);
    assert.deepEqual(timers.map((t) => t.ms), fades ? [ANSWER_SHOWN_MS] : [], name);
    for (const timer of timers) timer.run();
    assert.equal(shown.at(-1), fades ? "" : refusal, name);
  }
});

test("it does not ask for the same bundle version again, nor after a failed update, nor from the embedded page", async () => {
  const storage = memoryStorage();
  const first = makeOffer({ storage });
  await first.offer.confirmed({ failedUpdate: "" });
  await first.offer.confirmed({ failedUpdate: "" });
  assert.equal(first.host.named("native_update").length, 1, "twice in one load");

  const reloaded = makeOffer({ storage });
  await reloaded.offer.confirmed({ failedUpdate: "" });
  assert.equal(reloaded.host.named("native_update").length, 0, "the same version after a reload");

  const next = makeOffer({ storage, version: "v2" });
  await next.offer.confirmed({ failedUpdate: "" });
  assert.equal(next.host.named("native_update").length, 1, "a new bundle version asks");

  const failed = makeOffer({ version: "v3" });
  await failed.offer.confirmed({ failedUpdate: "The Tessarin Control update 0.2.0 needs an administrator" });
  assert.equal(failed.host.named("native_update").length, 0, "the failed installer started this run: no second try");
  assert.deepEqual(failed.shown, []);

  const embedded = makeOffer({ version: "" });
  await embedded.offer.confirmed({ failedUpdate: "" });
  assert.equal(embedded.host.named("native_update").length, 0);

  const broken = {
    getItem: () => {
      throw new Error("SecurityError");
    },
    setItem: () => {
      throw new Error("SecurityError");
    },
  };
  const unstored = makeOffer({ storage: broken });
  await unstored.offer.confirmed({ failedUpdate: "" });
  await unstored.offer.confirmed({ failedUpdate: "" });
  assert.equal(unstored.host.named("native_update").length, 1, "without storage: once per load");
});

test("while it runs, the transfer is the program's own, and the check's line gives way to it", async () => {
  let finish = () => {};
  const { offer, shown } = makeOffer({ answer: () => new Promise((resolve) => (finish = resolve)) });
  const asking = offer.confirmed({ failedUpdate: "" });
  assert.equal(offer.running, true);
  assert.deepEqual(shown, [CHECKING_TEXT]);
  offer.transferShown();
  offer.transferShown();
  assert.deepEqual(shown, [CHECKING_TEXT, ""], "the bar speaks once the download has begun");
  finish("Native application is current");
  await asking;
  assert.equal(offer.running, false);
});
