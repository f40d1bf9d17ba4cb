// The members of a session state (the helper's `menu`) that the drawing
// reads. The helper sends them; anything may be missing or of another kind,
// so the modules read them through `int()` and the like.

/**
 * @typedef {object} DrawnState
 * @property {string} page
 * @property {number} [epoch] helper-time ms the menu's animations count from
 * @property {number} [selected]
 * @property {number} [scroll]
 * @property {unknown[]} [rotation]
 * @property {object | null} [rotation_frame]
 * @property {unknown} [choices]
 * @property {{ page?: string, selected?: number, scroll?: number } | null} [underlay]
 */

export {};
