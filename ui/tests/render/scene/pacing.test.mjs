// When the background draws: the frame loop against a hand-driven display
// and timer, the cue step's report of fast motion, and the page's
// visibility from the web view, the desktop host and the reduced-motion
// setting.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { SceneCues } from "../../../render/cues.js";
import { SCENE_DATA } from "../../../render/scene/data.js";
import { assembleScene, decodeScene, WorkingSet } from "../../../render/scene/model.js";
import { BACKDROP_INTERVAL_MS, BackdropStand, FrameLoop, NEXT_FRAME, UNTIL_WOKEN } from "../../../render/scene/pacing.js";
import { presetLength } from "../../../render/scene/tracks.js";
import { SceneVisibility, WINDOW_VISIBILITY_EVENT } from "../../../render/scene/visibility.js";

/** A display that runs frames when told, a timer, and a clock, all by hand. */
class Display {
  constructor() {
    this.time = 10_000;
    /** @type {(() => void)[]} */
    this.frames = [];
    /** @type {Map<number, { at: number, run: () => void }>} */
    this.timers = new Map();
    this.nextTimer = 1;
    this.hidden = false;
    /** Times at which a frame was drawn. */
    this.drawn = [];
  }

  loop(wanted) {
    return new FrameLoop({
      now: () => this.time,
      frame: (step) => this.frames.push(step),
      timer: (run, ms) => {
        const id = this.nextTimer++;
        this.timers.set(id, { at: this.time + ms, run });
        return id;
      },
      cancel: (id) => this.timers.delete(/** @type {number} */ (id)),
      hidden: () => this.hidden,
      draw: (time) => {
        this.drawn.push(time);
        return wanted(time);
      },
    });
  }

  /** Runs one display refresh (16 ms later): due timers, then the frames asked for. */
  refresh() {
    this.time += 16;
    for (const [id, timer] of [...this.timers]) {
      if (timer.at <= this.time) {
        this.timers.delete(id);
        timer.run();
      }
    }
    const due = this.frames.splice(0);
    for (const step of due) step();
  }

  /** Refreshes for `ms`, returns how many frames were drawn. */
  run(ms) {
    const before = this.drawn.length;
    for (let t = 0; t < ms; t += 16) this.refresh();
    return this.drawn.length - before;
  }
}

describe("the frame loop", () => {
  test("draws every display frame, at the backdrop's interval, or only when woken, as each draw asks", () => {
    for (const [wanted, second] of [
      [NEXT_FRAME, [55, 70]],
      [BACKDROP_INTERVAL_MS, [8, 11]],
      [UNTIL_WOKEN, [0, 0]],
    ]) {
      const display = new Display();
      const loop = display.loop(() => wanted);
      loop.wake();
      display.refresh();
      const frames = display.run(1000);
      assert.ok(frames >= second[0] && frames <= second[1], `${wanted}: ${frames} frames in a second`);
    }
  });

  test("stops while hidden, and the first frame after shows the time it is drawn at", () => {
    const display = new Display();
    const loop = display.loop(() => NEXT_FRAME);
    loop.wake();
    display.run(200);
    display.hidden = true;
    display.run(100);
    const stoppedAt = display.drawn.length;
    assert.equal(display.run(5000), 0, "frames while hidden");
    assert.equal(display.frames.length + display.timers.size, 0, "nothing is asked of the display while hidden");
    display.hidden = false;
    loop.wake();
    display.refresh();
    assert.equal(display.drawn.length, stoppedAt + 1);
    assert.equal(display.drawn.at(-1), display.time, "resumed at the current time, not where it stopped");
    assert.ok(display.run(200) > 10, "runs on after");
  });

  test("a wake cuts a wait short, and several wakes ask for one frame", () => {
    const display = new Display();
    const loop = display.loop(() => UNTIL_WOKEN);
    loop.wake();
    loop.wake();
    loop.wake();
    display.refresh();
    assert.equal(display.drawn.length, 1);
    const waiting = display.loop(() => 5000);
    waiting.wake();
    display.refresh();
    const drawn = display.drawn.length;
    waiting.wake();
    display.refresh();
    assert.equal(display.drawn.length, drawn + 1);
    assert.equal(display.timers.size, 1, "the cut wait is gone; only the new one is pending");
  });

  test("input holds the backdrop's own frames back, never a woken frame or a cue in motion", () => {
    const display = new Display();
    const loop = display.loop(() => BACKDROP_INTERVAL_MS);
    loop.wake();
    display.run(500);
    loop.holdBackdrop(300);
    const heldFrom = display.time;
    assert.equal(display.run(250), 0, "the backdrop waits while the key is answered");
    // The reply lands and changes the screen: drawn at once.
    loop.wake();
    display.refresh();
    assert.equal(display.drawn.at(-1), display.time);
    const resumed = display.drawn.length;
    display.run(400);
    assert.ok(display.drawn[resumed] >= heldFrom + 300, `the next backdrop frame at ${display.drawn[resumed] - heldFrom} ms`);
    assert.ok(display.drawn.length - resumed >= 2, "the backdrop goes on after the hold");

    const moving = new Display();
    const cue = moving.loop(() => NEXT_FRAME);
    cue.wake();
    moving.refresh();
    cue.holdBackdrop(300);
    assert.ok(moving.run(250) >= 14, "a cue in motion keeps the display rate");
  });

  test("where the backdrop moves with the clock, each turn draws a frame, none while input holds it back", () => {
    const display = new Display();
    const loop = display.loop(() => UNTIL_WOKEN);
    loop.wake();
    display.refresh();
    assert.equal(display.run(1000), 0, "no frame of its own");
    assert.equal(loop.backdropTurn(), true);
    display.refresh();
    assert.equal(display.drawn.length, 2);
    loop.holdBackdrop(300);
    assert.equal(loop.backdropTurn(), false, "a turn while held is not taken");
    assert.equal(display.run(300), 0, "a turn while held is skipped, not put off");
    loop.backdropTurn();
    display.refresh();
    assert.equal(display.drawn.length, 3);
    loop.stop();
    assert.equal(loop.backdropTurn(), false);
    assert.equal(display.run(100), 0);
  });

  test("the backdrop stands between its turns, whatever else is drawn; a turn, a return and a new epoch move it on", () => {
    const stand = new BackdropStand();
    const epoch = 5_000;
    // [what happens before the frame, ticks at the frame's time, epoch, where the backdrop stands]
    const frames = [
      [null, 100, epoch, 100], // the first frame: at its time
      [null, 130, epoch, 100], // a cursor's entry: where it stood
      [null, 160, epoch, 100],
      ["turn", 250, epoch, 250],
      [null, 260, epoch, 250],
      ["shown again", 900, epoch, 900],
      [null, 10, 7_000, 10], // a new page state starts the backdrop anew
      [null, 40, 7_000, 10],
    ];
    for (const [before, ticks, from, expected] of frames) {
      if (before) stand.moveOn();
      assert.equal(stand.ticks(ticks, from), expected, `${before ?? "a frame"} at ${ticks} ticks`);
    }
  });

  test("a failing frame is told once and the loop goes on; stop ends it", () => {
    const display = new Display();
    const told = [];
    let calls = 0;
    const loop = new FrameLoop({
      now: () => display.time,
      frame: (step) => display.frames.push(step),
      timer: (run) => run,
      report: (failure) => told.push(String(failure)),
      draw: () => {
        calls += 1;
        throw new Error("broken");
      },
    });
    loop.wake();
    for (let i = 0; i < 3; i += 1) {
      display.refresh();
      loop.wake();
    }
    assert.equal(calls, 3);
    assert.deepEqual(told, ["Error: broken"]);
    loop.stop();
    loop.wake();
    display.refresh();
    assert.equal(calls, 3);
  });
});

describe("the cues' motion", () => {
  /** @type {import("../../../render/scene/model.js").SceneDocument} */
  let scene;
  before(async () => {
    scene = await decodeScene(SCENE_DATA);
  });
  const EPOCH = 3_000_000;
  const at = (ticks) => EPOCH + ticks / 0.3;

  function cuesFor(state, picker = { wheel: null, optionList: null }, options = {}) {
    const cues = new SceneCues({ picker, ...options });
    cues.attach(scene);
    cues.setView({ epoch: EPOCH, ...state });
    return cues;
  }

  test("moving while a cursor's entry, its glint's sweep or a wheel's slide runs, not while they rest", () => {
    const entry = presetLength(scene.selectionPresets.b3d4e8);
    const wheel = { selected: 2, previous: 1, direction: 1, count: 8, anchor: 3, marked: -1, map: false, epoch: EPOCH, offset: 0 };
    const cases = [
      // [what, cues, ticks, moving]
      ["room cursor entering", cuesFor({ page: "room", selected: 0 }), entry - 1, true],
      // The steady loop: a glow, then a glint sweeping the bar in 160 ticks, then rest.
      ["room cursor's glint sweeping", cuesFor({ page: "room", selected: 0 }), entry + 100, true],
      ["room cursor resting", cuesFor({ page: "room", selected: 0 }), entry + 400, false],
      ["settings cursor entering", cuesFor({ page: "settings", selected: 1 }), 50, true],
      ["settings cursor resting", cuesFor({ page: "settings", selected: 1 }), 100 + 400, false],
      ["wheel sliding", cuesFor({ page: "rotation", selected: 0 }, { wheel, optionList: null }), 20, true],
      ["wheel settled, its cursor resting", cuesFor({ page: "rotation", selected: 0 }, { wheel, optionList: null }), 100 + 400, false],
      ["no cursor at all", cuesFor({ page: "" }), 0, false],
      // Where frames are dear, the glint moves on with the backdrop; an entry still runs every frame.
      ["dear frames: room cursor entering", cuesFor({ page: "room", selected: 0 }, undefined, { glintEveryFrame: false }), entry - 1, true],
      ["dear frames: room cursor's glint sweeping", cuesFor({ page: "room", selected: 0 }, undefined, { glintEveryFrame: false }), entry + 100, false],
      ["dear frames: wheel sliding", cuesFor({ page: "rotation", selected: 0 }, { wheel, optionList: null }, { glintEveryFrame: false }), 20, true],
    ];
    for (const [what, cues, ticks, moving] of cases) {
      cues.step(new WorkingSet(assembleScene(scene)), { menuTicks: 0, now: at(ticks), offset: 0 });
      assert.equal(cues.moving, moving, what);
    }
  });

  test("still: a cursor stands where its entry ends, whatever the time, and nothing moves", () => {
    const cues = cuesFor({ page: "room", selected: 0 });
    const look = (ticks) => {
      const work = new WorkingSet(assembleScene(scene));
      cues.step(work, { menuTicks: 0, now: at(ticks), offset: 0, still: true });
      assert.equal(cues.moving, false);
      return JSON.stringify(work.nodes.filter((n) => n.id > 3000 && n.id < 3100));
    };
    const entry = presetLength(scene.selectionPresets.b3d4e8);
    const steadyStart = new WorkingSet(assembleScene(scene));
    cues.step(steadyStart, { menuTicks: 0, now: at(entry), offset: 0 });
    assert.equal(look(0), look(777));
    assert.equal(look(0), JSON.stringify(steadyStart.nodes.filter((n) => n.id > 3000 && n.id < 3100)));
  });

  test("every new view is told, so the background draws it", () => {
    const cues = cuesFor({ page: "room", selected: 0 });
    let told = 0;
    cues.subscribe(() => (told += 1));
    cues.setView({ page: "room", selected: 1, epoch: EPOCH });
    assert.equal(told, 1);
  });
});

describe("the page's visibility", () => {
  function source({ state = "visible", reduced = false } = {}) {
    const listeners = new Map();
    const doc = {
      visibilityState: state,
      addEventListener: (type, listener) => listeners.set(type, listener),
    };
    const motion = { matches: reduced, addEventListener: (type, listener) => listeners.set(`motion-${type}`, listener) };
    /** @type {Map<string, (payload: unknown) => void>} */
    const events = new Map();
    const host = { listen: (name, handler) => events.set(name, handler) };
    const visibility = new SceneVisibility({ doc: /** @type {any} */ (doc), host, motion });
    return { doc, motion, listeners, events, visibility };
  }

  test("hidden when the web view hides the page or the host says the window cannot be seen", () => {
    const { doc, listeners, events, visibility } = source();
    let told = 0;
    visibility.subscribe(() => (told += 1));
    assert.equal(visibility.hidden(), false);
    events.get(WINDOW_VISIBILITY_EVENT)?.({ visible: false });
    assert.equal(visibility.hidden(), true);
    events.get(WINDOW_VISIBILITY_EVENT)?.({ visible: true });
    assert.equal(visibility.hidden(), false);
    doc.visibilityState = "hidden";
    listeners.get("visibilitychange")?.();
    assert.equal(visibility.hidden(), true);
    assert.equal(told, 3);
  });

  test("a host event that is not a boolean, or says nothing new, changes nothing", () => {
    const { events, visibility } = source();
    let told = 0;
    visibility.subscribe(() => (told += 1));
    for (const payload of [null, {}, { visible: "no" }, { visible: true }]) events.get(WINDOW_VISIBILITY_EVENT)?.(payload);
    assert.equal(visibility.hidden(), false);
    assert.equal(told, 0);
  });

  test("still follows the reduced-motion setting as it changes", () => {
    const { motion, listeners, visibility } = source({ reduced: true });
    assert.equal(visibility.still(), true);
    let told = 0;
    visibility.subscribe(() => (told += 1));
    motion.matches = false;
    listeners.get("motion-change")?.();
    assert.equal(visibility.still(), false);
    assert.equal(told, 1);
  });
});
