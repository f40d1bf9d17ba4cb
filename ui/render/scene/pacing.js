// When the background draws. A frame costs the whole page's painting on a
// machine without a GPU, so a loop asks for a frame only when something on
// screen changes: every display frame while a cue moves, a few times a
// second while only the slow backdrop drifts, never while the window is
// hidden or while nothing moves at all (reduced motion). Each draw says when
// it wants the next one; `wake` asks for one now, for a change from outside
// (a new reply, the window shown again). Time is never paused: a frame
// drawn after a pause shows the moment it is drawn at.

/** The next frame on the display's own rhythm. */
export const NEXT_FRAME = 0;
/** No frame until woken. */
export const UNTIL_WOKEN = Infinity;

/**
 * The frame interval of the slow backdrop tracks: their largest step
 * between two frames stays within a few pixels of faint, additive shapes,
 * which the eye does not tell from the display rate (see the frame sheets
 * of tools/scene-frames.mjs).
 */
export const BACKDROP_INTERVAL_MS = 100;

/**
 * @typedef {object} FrameLoopOptions
 * @property {(time: number) => number} draw draws at a document time; returns ms until the next wanted frame
 * @property {() => number} now document time ms
 * @property {(step: () => void) => unknown} frame the animation-frame request
 * @property {(run: () => void, ms: number) => unknown} [timer] a one-shot timer
 * @property {(handle: unknown) => void} [cancel] cancels a timer
 * @property {() => boolean} [hidden] whether nothing of the page can be seen
 * @property {(failure: unknown) => void} [report] a failing frame, told once
 */

export class FrameLoop {
  /** @param {FrameLoopOptions} options */
  constructor({ draw, now, frame, timer = (run, ms) => setTimeout(run, ms), cancel = (handle) => clearTimeout(/** @type {number} */ (handle)), hidden = () => false, report = () => {} }) {
    this.drawFrame = draw;
    this.now = now;
    this.frame = frame;
    this.timer = timer;
    this.cancel = cancel;
    this.hidden = hidden;
    this.report = report;
    this.running = true;
    this.reported = false;
    /** A display frame has been asked for and not yet run. */
    this.framePending = false;
    /** @type {unknown} */
    this.timeout = null;
    /** When the pending timer runs (document time), or Infinity. */
    this.timeoutAt = Infinity;
    /** Until when the slow backdrop draws no frame of its own (document time). */
    this.heldUntil = -Infinity;
    /** Frames drawn, for the start-up trace and the tests. */
    this.frames = 0;
  }

  /** Asks for a frame now; a frame already asked for is not asked twice. */
  wake() {
    if (!this.running) return;
    this.cancelTimer();
    if (this.hidden() || this.framePending) return;
    this.framePending = true;
    this.frame(() => this.step());
  }

  /**
   * The answer to input comes first: for `ms`, the slow backdrop asks for no
   * frame of its own, so that the page is free to show the reply the moment
   * it lands. A frame of that reply, or of any other change, is drawn as
   * soon as it is woken; a cue in motion keeps the display rate.
   * @param {number} ms
   */
  holdBackdrop(ms) {
    if (!this.running) return;
    this.heldUntil = Math.max(this.heldUntil, this.now() + ms);
    if (this.timeout !== null && this.timeoutAt < this.heldUntil) this.startTimer(this.heldUntil);
  }

  /**
   * The slow backdrop's turn, where its frames go with another change of
   * the page (the clock's blink) rather than at an interval of their own:
   * both are then drawn and composited as one frame. None while input holds
   * the backdrop back; the next turn moves it on.
   * @returns {boolean} whether the turn was taken (a frame is coming)
   */
  backdropTurn() {
    if (!this.running || this.now() < this.heldUntil) return false;
    this.wake();
    return this.framePending;
  }

  /** Ends the loop for good. */
  stop() {
    this.running = false;
    this.cancelTimer();
  }

  /** @private */
  cancelTimer() {
    if (this.timeout !== null) this.cancel(this.timeout);
    this.timeout = null;
    this.timeoutAt = Infinity;
  }

  /**
   * @private
   * @param {number} at document time of the next backdrop frame
   */
  startTimer(at) {
    this.cancelTimer();
    this.timeoutAt = at;
    this.timeout = this.timer(() => {
      this.timeout = null;
      this.timeoutAt = Infinity;
      this.wake();
    }, Math.max(0, at - this.now()));
  }

  /** @private */
  step() {
    this.framePending = false;
    if (!this.running || this.hidden()) return;
    let wait = BACKDROP_INTERVAL_MS;
    try {
      wait = this.drawFrame(this.now());
      this.frames += 1;
    } catch (failure) {
      // One failing frame does not end the loop.
      if (!this.reported) this.report(failure);
      this.reported = true;
    }
    if (wait === UNTIL_WOKEN) return;
    if (!(wait > NEXT_FRAME)) {
      this.framePending = true;
      this.frame(() => this.step());
      return;
    }
    this.startTimer(Math.max(this.now() + wait, this.heldUntil));
  }
}

/**
 * Where the slow backdrop moves with the clock, it stands where its last
 * turn put it, whatever else a frame draws meanwhile (a cursor's entry, a
 * wheel's slide): such a frame then changes only the cursor's or the
 * wheel's box, not the whole stage. It moves on at a turn, when the window
 * is shown again, and when the menu's epoch starts it anew.
 */
export class BackdropStand {
  constructor() {
    /** @type {{ ticks: number, epoch: number } | null} */
    this.stand = null;
    this.due = true;
  }

  /** The next frame moves the backdrop on to its time. */
  moveOn() {
    this.due = true;
  }

  /**
   * Where the backdrop stands for a frame.
   * @param {number} ticks the backdrop's ticks at the frame's time
   * @param {number} epoch the menu's epoch those ticks count from
   */
  ticks(ticks, epoch) {
    if (this.due || this.stand === null || this.stand.epoch !== epoch) {
      this.stand = { ticks, epoch };
      this.due = false;
    }
    return this.stand.ticks;
  }
}
