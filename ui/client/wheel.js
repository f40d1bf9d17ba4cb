// The mouse wheel over the menu: a turn asks the helper for a new first row,
// or moves an open picker wheel.

/** @typedef {import("../render/catalog.js").ScreenLike} ScreenLike */
/** @typedef {import("./state.js").SessionState} SessionState */

/**
 * Rows per wheel notch: a whole line of the five-wide weapon grid, else one row.
 * @param {ScreenLike | null} screen
 */
export function wheelStep(screen) {
  return screen?.layout === "weapons" ? 5 : 1;
}

/**
 * The largest first visible row that a wheel turn may ask for.
 * @param {SessionState} state
 * @param {ScreenLike | null} screen
 */
export function largestFirstRow(state, screen) {
  if (screen) {
    const step = wheelStep(screen);
    const spare = Math.max(0, (screen.rows?.length ?? 0) - (screen.visible ?? 0));
    return Math.ceil(spare / step) * step;
  }
  if (state.page === "common") return 12;
  if (state.page === "rotation") {
    const length = Array.isArray(state.rotation) ? state.rotation.length : 0;
    return Math.max(0, Math.min(15, length + 1) - 7);
  }
  return 0;
}

/**
 * What one wheel turn does: nothing (null), or raise an action, perhaps
 * preventing the default scrolling.
 * @param {SessionState | null} state
 * @param {ScreenLike | null} screen the catalog screen of `state.page`
 * @param {number} deltaY
 * @returns {{ action: Record<string, unknown> & { action: string }, prevent: boolean } | null}
 */
export function wheelTurn(state, screen, deltaY) {
  if (state === null || state.editor != null || state.details != null || deltaY === 0 || Number.isNaN(deltaY)) {
    return null;
  }
  const sign = deltaY > 0 ? 1 : -1;
  if (state.rotation_frame != null && (screen?.layout === "rules" || screen?.layout === "maps")) {
    return { action: { action: sign > 0 ? "down" : "up" }, prevent: true };
  }
  const largest = largestFirstRow(state, screen);
  if (largest <= 0) return null;
  const current = Number.isInteger(state.scroll) ? /** @type {number} */ (state.scroll) : 0;
  const index = Math.min(largest, Math.max(0, current + wheelStep(screen) * sign));
  // Raised even when clamped to the current row: the helper decides.
  return { action: { action: "scroll", index }, prevent: true };
}
