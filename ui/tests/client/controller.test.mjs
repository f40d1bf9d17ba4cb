// The controller poll: native sources, the web fallback, and the input mode.
import assert from "node:assert/strict";
import { test } from "node:test";

import { ControllerPoll } from "../../client/controller.js";
import { FakeClock, FakeHost } from "../fakes.mjs";

function makePoll({ host = null, pads = [], editorOpen = false, focused = true } = {}) {
  const clock = new FakeClock();
  const raised = [];
  const warnings = [];
  const modes = [];
  const poll = new ControllerPoll({
    host,
    clock,
    gamepads: () => pads,
    focused: () => focused,
    hidden: () => false,
    editorOpen: () => editorOpen,
    raise: (action, repeat) => raised.push({ action, repeat }),
    setInputMode: (mode) => modes.push(mode),
    warn: (message) => warnings.push(message),
  });
  return { poll, clock, raised, warnings, modes };
}

const state = (backend, buttons = [], connected = true) => ({ backend, connected, buttons });
const modesAsked = (host) => host.named("controller_state").map((c) => c.args.mode);

test("one failed auto read switches to the explicit sources for good", async () => {
  const host = new FakeHost({
    controller_state: ({ mode }) => {
      if (mode === "auto") throw "Controller read timed out";
      return mode === "xinput" ? state("xinput", [], false) : state("dinput", ["confirm"]);
    },
  });
  const { poll, raised, modes } = makePoll({ host });
  await poll.run();
  await poll.run();
  assert.deepEqual(modesAsked(host), ["auto", "xinput", "dinput", "xinput", "dinput"]);
  assert.deepEqual(raised, [{ action: "confirm", repeat: false }]);
  // The source's own name, not "controller".
  assert.deepEqual(modes, ["dinput", "dinput"]);
});

test("a supported auto read stays on auto; native buttons set the mode to controller", async () => {
  const host = new FakeHost({ controller_state: () => state("native", ["down"]) });
  const { poll, raised, modes } = makePoll({ host });
  await poll.run();
  await poll.run();
  assert.deepEqual(modesAsked(host), ["auto", "auto"]);
  assert.deepEqual(raised, [{ action: "down", repeat: false }]);
  assert.deepEqual(modes, ["controller", "controller"]);
});

test("explicit sources: dinput only when xinput found no pad", async () => {
  const cases = [
    { name: "xinput pad connected", xinput: state("xinput", ["back"]), asked: ["xinput"], raised: ["back"] },
    { name: "no xinput pad", xinput: state("xinput", [], false), asked: ["xinput", "dinput"], raised: ["up"] },
    { name: "xinput says web", xinput: state("web", [], false), asked: ["xinput"], raised: ["next-tab"] },
  ];
  for (const { name, xinput, asked, raised: expected } of cases) {
    const host = new FakeHost({ controller_state: ({ mode }) => (mode === "xinput" ? xinput : state("dinput", ["up"])) });
    const pads = [{ mapping: "standard", buttons: [0, 0, 0, 0, 0, 1].map((p) => ({ pressed: p === 1 })), axes: [] }];
    const { poll, raised } = makePoll({ host, pads });
    poll.autoMode = "unsupported";
    await poll.run();
    assert.deepEqual(modesAsked(host), asked, name);
    assert.deepEqual(raised.map((r) => r.action), expected, name);
  }
});

test("an empty native set is still processed, so a release is seen", async () => {
  let buttons = ["confirm"];
  const host = new FakeHost({ controller_state: () => state("native", buttons) });
  const { poll, raised, modes } = makePoll({ host });
  await poll.run();
  buttons = [];
  await poll.run();
  buttons = ["confirm"];
  await poll.run();
  assert.deepEqual(raised.map((r) => r.action), ["confirm", "confirm"]);
  assert.deepEqual(modes, ["controller", "controller"], "an empty set leaves the mode alone");
});

test("outside the host the web pads are read; idle pads leave the mode alone", async () => {
  const pads = [{ mapping: "standard", buttons: [{ pressed: false }], axes: [0, 0] }];
  const { poll, raised, modes } = makePoll({ pads });
  await poll.run();
  assert.deepEqual(modes, []);
  pads[0].axes = [0, -1];
  await poll.run();
  assert.deepEqual(raised, [{ action: "up", repeat: false }]);
  assert.deepEqual(modes, ["controller"]);
});

test("a failed read is a warning, said once while it repeats, and polling goes on", async () => {
  let fail = true;
  const host = new FakeHost({
    controller_state: ({ mode }) => {
      if (mode === "auto") throw "Controller read timed out";
      if (fail) throw "Game controller input is not available yet";
      return state("xinput", ["left"]);
    },
  });
  const { poll, clock, raised, warnings } = makePoll({ host });
  await poll.start();
  await clock.advance(35 * 3);
  assert.equal(host.named("controller_state").length, 5, "auto once, then one xinput read per run");
  assert.equal(warnings.length, 2);
  assert.match(warnings[0], /"auto" failed.*Controller read timed out/);
  assert.match(warnings[1], /Game controller input is not available yet/);
  fail = false;
  await clock.advance(35);
  assert.deepEqual(raised, [{ action: "left", repeat: false }]);
});

test("while the host finds no controller it is asked twice a second; once one is there, every 35 ms", async () => {
  /** @type {ReturnType<typeof state>} */
  let answer = state("native", [], false);
  const host = new FakeHost({ controller_state: () => answer });
  const { poll, clock, raised } = makePoll({ host });
  await poll.start();
  const reads = () => host.named("controller_state").length;
  await clock.advance(1000);
  assert.equal(reads(), 3, "at 0, 500 and 1000 ms");
  // Plugged in: seen at the next read, then read at the full rate.
  answer = state("native", ["down"], true);
  await clock.advance(500);
  assert.deepEqual(raised, [{ action: "down", repeat: false }]);
  const before = reads();
  await clock.advance(35 * 4);
  assert.equal(reads() - before, 4);
  // Released, still plugged in: the full rate goes on.
  answer = state("native", [], true);
  await clock.advance(35);
  const connected = reads();
  await clock.advance(35 * 2);
  assert.equal(reads() - connected, 2, "connected with nothing held: still every 35 ms");
});

test("while the window cannot be seen it is read once a second; shown again, at once and then at the full rate", async () => {
  const host = new FakeHost({ controller_state: () => state("native", [], true) });
  const clock = new FakeClock();
  let hidden = true;
  const poll = new ControllerPoll({
    host,
    clock,
    gamepads: () => [],
    focused: () => true,
    hidden: () => hidden,
    editorOpen: () => false,
    raise: () => {},
    setInputMode: () => {},
    warn: () => {},
  });
  const reads = () => host.named("controller_state").length;
  await poll.start();
  await clock.advance(3000);
  assert.equal(reads(), 4, "at 0, 1000, 2000 and 3000 ms");

  await clock.advance(200);
  hidden = false;
  poll.windowShown();
  await clock.advance(0);
  assert.equal(reads(), 5, "shown: read at once, not at the end of the hidden second");
  await clock.advance(35 * 3);
  assert.equal(reads(), 8, "then every 35 ms, from one chain of reads");
  await clock.advance(1000);
  assert.equal(reads(), 8 + Math.floor(1000 / 35), "the hidden period's read does not come back as a second chain");
});
