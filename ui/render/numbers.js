// Numbers read from the session state, which comes from another program:
// a member that is missing or of the wrong kind gives the fallback.

/**
 * @param {unknown} value
 * @param {number} [fallback]
 */
export function int(value, fallback = 0) {
  return Number.isInteger(value) ? /** @type {number} */ (value) : fallback;
}

/** @param {unknown} value */
export function finite(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}
