// Time as the document sees it. Everything that waits or reads the time takes
// one of these, so tests can drive the loops with a fake clock.

/**
 * @typedef {object} Clock
 * @property {() => number} now document time: milliseconds since 1970 (the helper's clock is compared with it)
 * @property {() => number} monotonic high-resolution milliseconds for input timing
 * @property {(run: () => void, ms: number) => unknown} schedule runs `run` once after `ms`; returns its handle
 * @property {(handle: unknown) => void} [cancel] a scheduled run that has not happened yet never happens
 */

/** @type {Clock} */
export const systemClock = {
  now: () => Date.now(),
  monotonic: () => performance.now(),
  schedule: (run, ms) => setTimeout(run, ms),
  cancel: (handle) => clearTimeout(/** @type {ReturnType<typeof setTimeout>} */ (handle)),
};
