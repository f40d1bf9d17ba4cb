// The document's time base. Ticks count from an epoch in helper time (the
// document's clock plus the clock offset), 300 a second: the background's
// from the helper's `epoch`, the picker wheel's from its selection's.
// Until the first reply, the background's epoch is the document's start time.

export const TICKS_PER_MS = 0.3;

/**
 * Ticks since an epoch, never negative.
 * @param {number} now document time ms
 * @param {number} offset helper time minus document time
 * @param {number} epoch helper time ms
 */
export function ticksAt(now, offset, epoch) {
  return Math.max(0, (now + offset - epoch) * TICKS_PER_MS);
}

export class MenuClock {
  /** @param {number} start the document's start time, ms */
  constructor(start) {
    this.epoch = start;
    this.offset = 0;
    /** @type {Set<() => void>} */
    this.listeners = new Set();
  }

  /**
   * Runs `listener` whenever the epoch changes: the backdrop starts again.
   * @param {() => void} listener
   */
  subscribe(listener) {
    this.listeners.add(listener);
  }

  /**
   * The apply step's hand-over at every applied reply. A reply without a
   * usable epoch keeps the one before, so the backdrop does not jump.
   * @param {number | undefined} epoch
   * @param {number} offset
   */
  follow(epoch, offset) {
    const before = this.epoch;
    if (typeof epoch === "number" && Number.isFinite(epoch)) this.epoch = epoch;
    if (typeof offset === "number" && Number.isFinite(offset)) this.offset = offset;
    if (this.epoch !== before) for (const listener of this.listeners) listener();
  }

  /** @param {number} now document time ms */
  ticks(now) {
    return ticksAt(now, this.offset, this.epoch);
  }
}
