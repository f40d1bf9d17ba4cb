// Keyframe tracks of the background scene: a track is a list of steps that
// set node fields at once (op 7), move them linearly over some ticks (op 8)
// or just let ticks pass (any other op). Evaluating a track at a time gives
// the node fields it holds then. Pure: node's test runner checks it directly.

/**
 * @typedef {object} NodeFields
 * @property {number[][]} [vertices]
 * @property {number[][]} [colors]
 * @property {number[]} [size]
 * @property {number[]} [uv]
 * @property {number} [scale]
 * @property {number} [angle]
 * @property {boolean} [visible]
 * @property {number} [texture]
 * @property {number} [blend]
 */

/**
 * @typedef {NodeFields & { op: number, ticks?: number }} Step
 * @typedef {{ node: number, steps: Step[], duration?: number, loop?: boolean, hash?: string }} Track
 */

const SET = 7;
const MOVE = 8;

/** The node fields a step may carry, in the order they are copied. */
export const STEP_FIELDS = /** @type {const} */ (["vertices", "colors", "size", "uv", "scale", "angle", "visible", "texture", "blend"]);

/**
 * @param {Record<string, unknown>} into
 * @param {Step} step
 */
function merge(into, step) {
  for (const field of STEP_FIELDS) {
    if (step[field] !== undefined) into[field] = step[field];
  }
}

/**
 * @param {number} from
 * @param {number} to
 * @param {number} share
 */
function lerp(from, to, share) {
  return from + (to - from) * share;
}

/**
 * Element by element; an element the target lacks keeps its value.
 * @param {readonly number[]} from
 * @param {readonly number[]} to
 * @param {number} share
 */
function lerpList(from, to, share) {
  return from.map((value, i) => (typeof to[i] === "number" ? lerp(value, to[i], share) : value));
}

/**
 * @param {readonly number[][]} from
 * @param {readonly number[][]} to
 * @param {number} share
 */
function lerpRows(from, to, share) {
  return from.map((row, i) => (Array.isArray(to[i]) ? lerpList(row, to[i], share) : row));
}

/**
 * The fields a running move holds a share of the way through: only fields
 * present on both sides take part; the others keep what was set before.
 * @param {NodeFields} held
 * @param {Step} step
 * @param {number} share 0 to 1
 * @returns {NodeFields}
 */
function between(held, step, share) {
  const out = { ...held };
  if (held.vertices && step.vertices) out.vertices = lerpRows(held.vertices, step.vertices, share);
  if (held.colors && step.colors) out.colors = lerpRows(held.colors, step.colors, share);
  if (held.uv && step.uv) out.uv = lerpList(held.uv, step.uv, share);
  if (held.size && step.size) out.size = lerpList(held.size, step.size, share);
  if (typeof held.scale === "number" && typeof step.scale === "number") out.scale = lerp(held.scale, step.scale, share);
  if (typeof held.angle === "number" && typeof step.angle === "number") out.angle = lerp(held.angle, step.angle, share);
  return out;
}

/**
 * The sum of a track's step ticks.
 * @param {Track} track
 */
export function stepTicks(track) {
  let total = 0;
  for (const step of track.steps ?? []) total += step.ticks ?? 0;
  return total;
}

/**
 * The largest step-tick sum among a preset's tracks: how long an entry
 * preset runs before its steady one takes over.
 * @param {readonly Track[]} tracks
 */
export function presetLength(tracks) {
  let longest = 0;
  for (const track of tracks) longest = Math.max(longest, stepTicks(track));
  return longest;
}

/**
 * The node fields a track holds at a time.
 * @param {Track} track
 * @param {number} time ticks
 * @returns {NodeFields}
 */
export function evaluateTrack(track, time) {
  const length = typeof track.duration === "number" ? track.duration : stepTicks(track);
  let y;
  if (!(length > 0)) y = 0;
  else if (track.loop === false) y = Math.min(time, length);
  else y = ((time % length) + length) % length;

  /** @type {NodeFields} */
  const held = {};
  for (const step of track.steps ?? []) {
    if (step.op === SET) {
      merge(held, step);
      continue;
    }
    const ticks = step.ticks ?? 0;
    if (ticks <= y) {
      y -= ticks;
      if (step.op === MOVE) merge(held, step);
      continue;
    }
    return step.op === MOVE ? between(held, step, y / ticks) : held;
  }
  return held;
}

/**
 * How fast a track moves its node's corners at a time, in pixels a second
 * of helper time: the largest coordinate change of the move step running
 * then, 0 when no move of `vertices` or `size` runs.
 * @param {Track} track
 * @param {number} time ticks
 */
export function trackSpeed(track, time) {
  const length = typeof track.duration === "number" ? track.duration : stepTicks(track);
  if (!(length > 0)) return 0;
  let y = track.loop === false ? Math.min(time, length) : ((time % length) + length) % length;
  /** @type {NodeFields} */
  const held = {};
  for (const step of track.steps ?? []) {
    if (step.op === SET) {
      merge(held, step);
      continue;
    }
    const ticks = step.ticks ?? 0;
    if (ticks <= y) {
      y -= ticks;
      if (step.op === MOVE) merge(held, step);
      continue;
    }
    if (step.op !== MOVE) return 0;
    let largest = 0;
    const rows = [
      [held.vertices, step.vertices],
      [held.size ? [held.size] : undefined, step.size ? [step.size] : undefined],
    ];
    for (const [from, to] of rows) {
      if (!from || !to) continue;
      for (let i = 0; i < Math.min(from.length, to.length); i += 1) {
        for (let j = 0; j < Math.min(from[i].length, to[i].length); j += 1) {
          largest = Math.max(largest, Math.abs(to[i][j] - from[i][j]));
        }
      }
    }
    return (largest / ticks) * 300;
  }
  return 0;
}
