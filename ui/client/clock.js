// The frame's clock: the helper's time of day in the desktop's time zone,
// with a separator that blinks once a second counted from the page's epoch.
// `clockText` is pure; `Clock` keeps the epoch and offset that every applied
// reply hands over and redraws the clock element every 100 ms while the
// window can be seen.

/** @typedef {import("./timing.js").Clock} TimeSource */

/** The clock step's period; the text is only repainted when it changes. */
export const CLOCK_PERIOD_MS = 100;

/** Font and spacing of the clock's bitmap text; ":" and "`" are equally wide in it. */
export const CLOCK_FONT = "5afae4";
export const CLOCK_SPACING = -1;

/** @param {number} n */
const two = (n) => String(n).padStart(2, "0");

/**
 * The clock's text at a helper time: month-day-year hour, separator, minute.
 * The separator is ":" in the first half of each second since `epoch` and a
 * grave accent in the second half. A time outside the calendar's range (a
 * helper clock offset beyond it) has no reading: null.
 * @param {number} helperTime milliseconds since 1970, helper clock
 * @param {number} epoch helper time at which the page state began
 * @returns {string | null}
 */
export function clockText(helperTime, epoch) {
  const at = new Date(helperTime);
  if (Number.isNaN(at.getTime())) return null;
  // Floored, so an epoch slightly ahead of the local clock still blinks evenly.
  const phase = (((helperTime - epoch) % 1000) + 1000) % 1000;
  const separator = phase < 500 ? ":" : "`";
  return `${two(at.getMonth() + 1)}-${two(at.getDate())}-${at.getFullYear()} ${two(at.getHours())}${separator}${two(at.getMinutes())}`;
}

/**
 * @typedef {(element: HTMLElement, text: string, font?: string, spacing?: number) => unknown} TextRoutine
 */

export class FrameClock {
  /**
   * @param {object} options
   * @param {HTMLElement} options.element `#clock`
   * @param {TimeSource} options.clock the document's time
   * @param {TextRoutine} options.text the bitmap text routine
   * @param {() => boolean} [options.hidden] whether the window cannot be seen: the clock is not redrawn meanwhile
   * @param {(show: () => void) => void} [options.changed] told of each change of the text (the blink, a new
   *   minute) with what shows it: at once, or with another change of the page that it is to appear with
   */
  constructor({ element, clock, text, hidden = () => false, changed = (show) => show() }) {
    this.element = element;
    this.clock = clock;
    this.text = text;
    this.hidden = hidden;
    this.changed = changed;
    /** The latest text: the one shown, or the one waiting to be shown. */
    this.shown = "";
    /** The text drawn last. */
    this.drawn = "";
    this.epoch = 0;
    this.offset = 0;
    /** Counts the chains of steps: a step scheduled by an earlier chain does nothing. */
    this.chain = 0;
  }

  /**
   * Takes the epoch and clock offset of an applied reply (drawn or not).
   * @param {number | undefined} epoch
   * @param {number} offset
   */
  follow(epoch, offset) {
    this.epoch = typeof epoch === "number" && Number.isFinite(epoch) ? epoch : 0;
    this.offset = offset;
  }

  /**
   * One clock step: the bitmap text routine skips an unchanged text; a window
   * that cannot be seen is not drawn into; a time without a reading keeps the
   * last good one (or none).
   */
  step() {
    if (this.hidden()) return;
    const text = clockText(this.clock.now() + this.offset, this.epoch) ?? this.shown;
    if (text === this.shown) {
      void this.text(this.element, this.drawn, CLOCK_FONT, CLOCK_SPACING);
      return;
    }
    this.shown = text;
    this.changed(() => {
      // A text shown late never covers a later one.
      if (this.shown !== text) return;
      this.drawn = text;
      void this.text(this.element, text, CLOCK_FONT, CLOCK_SPACING);
    });
  }

  /**
   * Runs the step now and then every 100 ms while the window can be seen;
   * once it cannot, the steps wait for `windowShown`.
   */
  start() {
    this.chain += 1;
    const chain = this.chain;
    const run = () => {
      if (chain !== this.chain) return;
      try {
        this.step();
      } catch (failure) {
        console.warn("clock step failed", failure);
      }
      if (!this.hidden()) this.clock.schedule(run, CLOCK_PERIOD_MS);
    };
    run();
  }

  /** The window can be seen again: the clock shows the time at once and steps on. */
  windowShown() {
    if (!this.hidden()) this.start();
  }
}
