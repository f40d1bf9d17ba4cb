// What changed between two frames of the background: the quads of one frame
// against those of the frame before, as one rectangle of canvas pixels. A
// frame is a list of quads in drawing order (four corners each, a state of
// texture, blend and clipping); every pixel outside the quads that differ is
// the same in both frames, since each quad only touches its own corners'
// box. So a frame whose cursor moved redraws the cursor's old and new boxes,
// not the whole stage. Pure: the GL side keeps the frames and draws the box.

/** Floats per quad: six vertices of eight floats (position, texel, colour). */
export const QUAD_FLOATS = 48;
/** Offsets of the four corner positions among a quad's floats (the triangles 0 1 2, 0 2 3). */
const CORNERS = [0, 8, 16, 40];

/**
 * @typedef {object} Frame
 * @property {Float32Array} vertices QUAD_FLOATS per quad
 * @property {Int32Array} states one per quad: texture, blend and clipping in one number
 * @property {number} count quads in use
 */

/**
 * A box in canvas pixels, top-down: x, y, width, height.
 * @typedef {{ x: number, y: number, width: number, height: number }} Box
 */

/**
 * @param {Frame} a @param {number} i
 * @param {Frame} b @param {number} j
 */
function sameQuad(a, i, b, j) {
  if (a.states[i] !== b.states[j]) return false;
  const av = a.vertices;
  const bv = b.vertices;
  const ai = i * QUAD_FLOATS;
  const bj = j * QUAD_FLOATS;
  for (let k = 0; k < QUAD_FLOATS; k += 1) if (av[ai + k] !== bv[bj + k]) return false;
  return true;
}

/**
 * Stage-pixel bounds of quads [from, to) of a frame, grown into `bounds`
 * (minX, minY, maxX, maxY).
 * @param {Frame} frame @param {number} from @param {number} to @param {Float64Array} bounds
 */
function growBounds(frame, from, to, bounds) {
  const v = frame.vertices;
  for (let q = from; q < to; q += 1) {
    const at = q * QUAD_FLOATS;
    for (const corner of CORNERS) {
      const x = v[at + corner];
      const y = v[at + corner + 1];
      if (x < bounds[0]) bounds[0] = x;
      if (y < bounds[1]) bounds[1] = y;
      if (x > bounds[2]) bounds[2] = x;
      if (y > bounds[3]) bounds[3] = y;
    }
  }
}

const scratch = new Float64Array(4);

/**
 * The canvas pixels that differ between two frames, or null when none do.
 * Quads that both frames share at their start and at their end are the same
 * pixels; whatever lies between, in either frame, is redrawn. The box grows
 * by a pixel on each side (filtering and rounding reach that far) and is
 * cut to the canvas.
 * @param {Frame} before
 * @param {Frame} after
 * @param {number} scale canvas pixels per stage pixel
 * @param {number} width canvas width in pixels
 * @param {number} height canvas height in pixels
 * @returns {Box | null}
 */
export function frameDamage(before, after, scale, width, height) {
  const shorter = Math.min(before.count, after.count);
  let head = 0;
  while (head < shorter && sameQuad(before, head, after, head)) head += 1;
  let tail = 0;
  while (tail < shorter - head && sameQuad(before, before.count - 1 - tail, after, after.count - 1 - tail)) tail += 1;
  if (head + tail === before.count && head + tail === after.count) return null;
  scratch[0] = Infinity;
  scratch[1] = Infinity;
  scratch[2] = -Infinity;
  scratch[3] = -Infinity;
  growBounds(before, head, before.count - tail, scratch);
  growBounds(after, head, after.count - tail, scratch);
  const left = Math.max(0, Math.floor(scratch[0] * scale) - 1);
  const top = Math.max(0, Math.floor(scratch[1] * scale) - 1);
  const right = Math.min(width, Math.ceil(scratch[2] * scale) + 1);
  const bottom = Math.min(height, Math.ceil(scratch[3] * scale) + 1);
  if (!(right > left && bottom > top)) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * The part of a box inside another, or null.
 * @param {Box} a @param {Box} b
 * @returns {Box | null}
 */
export function intersectBoxes(a, b) {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width);
  const bottom = Math.min(a.y + a.height, b.y + b.height);
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}
