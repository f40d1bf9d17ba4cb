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
    /** Until when a cue in motion waits with its next frame (document time). */
    this.motionHeldUntil = -Infinity;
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
   * Where every frame is dear, the frame with the answer to input goes to
   * the screen alone: for `ms`, a cue in motion (the new cursor's entry)
   * waits with its next frame instead of taking the CPU that frame needs
   * on its way. A woken frame is drawn at once as ever, and the cue goes on
   * afterwards at the time it is then.
   * @param {number} ms
   */
  holdMotion(ms) {
    if (!this.running) return;
    this.motionHeldUntil = Math.max(this.motionHeldUntil, this.now() + ms);
  }

  /**
   * The slow backdrop's turn, where its frames go with another change of
   * the page (the clock's blink) rather than at an interval of their own:
   * both are then drawn and composited as one frame. None while input holds
   * the backdrop back; the next turn moves it on.
   */
  backdropTurn() {
    if (!this.running || this.now() < this.heldUntil) return;
    this.wake();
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
    if (!(wait > NEXT_FRAME) && this.now() < this.motionHeldUntil) {
      this.startTimer(this.motionHeldUntil);
      return;
    }
    if (!(wait > NEXT_FRAME)) {
      this.framePending = true;
      this.frame(() => this.step());
      return;
    }
    this.startTimer(Math.max(this.now() + wait, this.heldUntil));
  }
}
