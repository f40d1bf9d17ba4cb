// The frame clock: calendar fields in the desktop's zone, zero padding, and
// the separator's blink measured from the page's epoch in helper time.
import assert from "node:assert/strict";
import { afterEach, test } from "node:test";

import { CLOCK_FONT, CLOCK_SPACING, clockText, FrameClock } from "../../client/clock.js";
import { FakeClock } from "../fakes.mjs";

const zone = process.env.TZ;
afterEach(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

test("five past ten on 7 March 2026 blinks with each half second counted from the epoch", () => {
  const tenFive = new Date(2026, 2, 7, 10, 5, 0, 0).getTime();
  // An epoch 250 ms into a second: the blink follows the epoch, not the wall clock's seconds.
  const epoch = tenFive - 10_250;
  const cases = [
    { after: 0, text: "03-07-2026 10:05" },
    { after: 499, text: "03-07-2026 10:05" },
    { after: 500, text: "03-07-2026 10`05" },
    { after: 999, text: "03-07-2026 10`05" },
    { after: 1000, text: "03-07-2026 10:05" },
    { after: 1500, text: "03-07-2026 10`05" },
  ];
  for (const { after, text } of cases) {
    assert.equal(clockText(tenFive + after, tenFive), text, `${after} ms after the epoch`);
  }
  assert.equal(clockText(tenFive, epoch), "03-07-2026 10:05", "250 ms into the second since the epoch");
  assert.equal(clockText(tenFive + 300, epoch), "03-07-2026 10`05", "550 ms into the second since the epoch");
});

test("an epoch ahead of the helper's time still gives an even blink", () => {
  const at = new Date(2026, 2, 7, 10, 5).getTime();
  assert.equal(clockText(at, at + 200), "03-07-2026 10`05", "-200 ms is 800 ms into the previous second");
  assert.equal(clockText(at, at + 600), "03-07-2026 10:05", "-600 ms is 400 ms into the previous second");
});

test("fields are zero padded to two digits, the hour counts 0 to 23", () => {
  const cases = [
    { at: new Date(2026, 0, 1, 0, 0), text: "01-01-2026 00:00" },
    { at: new Date(2025, 11, 31, 23, 59), text: "12-31-2025 23:59" },
    { at: new Date(2026, 8, 9, 14, 7), text: "09-09-2026 14:07" },
  ];
  for (const { at, text } of cases) assert.equal(clockText(at.getTime(), at.getTime()), text);
});

test("the calendar fields are those of the desktop's time zone", () => {
  const instant = Date.UTC(2026, 2, 7, 9, 5);
  process.env.TZ = "Europe/Berlin";
  assert.equal(clockText(instant, instant), "03-07-2026 10:05");
  process.env.TZ = "America/New_York";
  assert.equal(clockText(instant, instant), "03-07-2026 04:05");
  process.env.TZ = "Pacific/Kiritimati";
  assert.equal(clockText(instant, instant), "03-07-2026 23:05");
});

test("the clock steps every 100 ms against helper time and follows each reply's epoch", async () => {
  const clock = new FakeClock(new Date(2026, 2, 7, 10, 4, 59, 800).getTime());
  /** @type {[string, string, number | undefined][]} */
  const drawn = [];
  const element = /** @type {HTMLElement} */ (/** @type {unknown} */ ({ id: "clock" }));
  const frame = new FrameClock({ element, clock, text: (_el, text, font, spacing) => drawn.push([text, font ?? "", spacing]) });
  // The helper runs 300 ms ahead of the document; its epoch is its time now.
  frame.follow(clock.now() + 300, 300);
  frame.start();
  assert.deepEqual(drawn, [["03-07-2026 10:05", CLOCK_FONT, CLOCK_SPACING]]);
  assert.deepEqual(clock.pending(), [100]);

  await clock.advance(500);
  assert.deepEqual(
    drawn.map(([text]) => text),
    ["03-07-2026 10:05", "03-07-2026 10:05", "03-07-2026 10:05", "03-07-2026 10:05", "03-07-2026 10:05", "03-07-2026 10`05"],
  );

  // A reply without an epoch measures the blink from 0.
  frame.follow(undefined, 300);
  const helperNow = clock.now() + 300;
  drawn.length = 0;
  await clock.advance(100);
  assert.equal(drawn[0][0].includes(":"), (helperNow + 100) % 1000 < 500);
});

test("a window that cannot be seen gets no clock steps; the first step after it is shown draws the time", async () => {
  const clock = new FakeClock(new Date(2026, 2, 7, 10, 4, 0, 0).getTime());
  /** @type {string[]} */
  const drawn = [];
  let hidden = true;
  const element = /** @type {HTMLElement} */ (/** @type {unknown} */ ({ id: "clock" }));
  const frame = new FrameClock({ element, clock, text: (_el, text) => drawn.push(text), hidden: () => hidden });
  frame.follow(clock.now(), 0);
  frame.start();
  await clock.advance(120_000);
  assert.deepEqual(drawn, []);
  assert.deepEqual(clock.pending(), [], "and no timer meanwhile");

  hidden = false;
  frame.windowShown();
  assert.deepEqual(drawn, ["03-07-2026 10:06"], "shown again: the time at once");
  await clock.advance(1000);
  assert.equal(drawn.length, 11, "then a step every 100 ms again, from one chain of steps");
  assert.ok(drawn.includes("03-07-2026 10`06"), "with the blink");
});

test("each change of the text is told once: the blink twice a second, not the steps between", async () => {
  const clock = new FakeClock(new Date(2026, 2, 7, 10, 4, 58, 0).getTime());
  /** @type {number[]} */
  const told = [];
  let hidden = false;
  const element = /** @type {HTMLElement} */ (/** @type {unknown} */ ({ id: "clock" }));
  const frame = new FrameClock({ element, clock, text: () => {}, hidden: () => hidden, changed: () => told.push(clock.now()) });
  const start = clock.now();
  frame.follow(start, 0);
  frame.start();
  await clock.advance(2000);
  assert.deepEqual(
    told.map((at) => at - start),
    [0, 500, 1000, 1500, 2000],
    "the first text, then every blink (the minute turns at 2000 with one)",
  );
  hidden = true;
  await clock.advance(1000);
  assert.equal(told.length, 5, "nothing while the window cannot be seen");
});

test("a change the listener holds appears when it is shown, and a late show never covers a later text", async () => {
  const clock = new FakeClock(new Date(2026, 2, 7, 10, 4, 58, 0).getTime());
  /** @type {string[]} */
  const drawn = [];
  /** @type {(() => void)[]} */
  const held = [];
  const element = /** @type {HTMLElement} */ (/** @type {unknown} */ ({ id: "clock" }));
  const frame = new FrameClock({ element, clock, text: (_el, text) => drawn.push(text), changed: (show) => held.push(show) });
  frame.follow(clock.now(), 0);
  frame.start();
  await clock.advance(200);
  assert.ok(!drawn.includes("03-07-2026 10:04"), "held: the first text waits for its show");

  held.shift()?.();
  assert.equal(drawn.at(-1), "03-07-2026 10:04", "and appears with it");
  await clock.advance(100);
  assert.equal(drawn.at(-1), "03-07-2026 10:04", "the steps between keep the text shown");

  // The blink at 500 ms is held; the one at 1000 ms is shown before it.
  await clock.advance(700);
  assert.equal(held.length, 2);
  const [blink, next] = held.splice(0);
  next();
  blink();
  assert.equal(drawn.at(-1), "03-07-2026 10:04", "the blink shown late does not replace the later text");
});

test("a clock offset beyond the calendar's range keeps the last good reading, or shows none", async () => {
  const clock = new FakeClock(new Date(2026, 2, 7, 10, 4, 0, 0).getTime());
  /** @type {string[]} */
  const drawn = [];
  const element = /** @type {HTMLElement} */ (/** @type {unknown} */ ({ id: "clock" }));
  const frame = new FrameClock({ element, clock, text: (_el, text) => drawn.push(text) });
  // A time value reaches 8.64e15 ms either side of 1970; these lie beyond it.
  for (const offset of [9e15, -9e15, Number.NaN]) {
    assert.equal(clockText(clock.now() + offset, 0), null, `offset ${offset}`);
  }

  frame.follow(clock.now(), 9e15);
  frame.start();
  assert.deepEqual(drawn, [""], "no reading yet: the clock stays empty");

  frame.follow(clock.now(), 0);
  await clock.advance(100);
  assert.equal(drawn.at(-1), "03-07-2026 10:04");
  frame.follow(clock.now(), -9e15);
  await clock.advance(1000);
  assert.ok(drawn.length > 2 && drawn.every((text) => !text.includes("NaN")), drawn.join(" | "));
  assert.match(drawn.at(-1) ?? "", /^03-07-2026 10[:`]04$/, "the last good reading stays");
});
