// Turning the working set into quads: the node kinds, the colour rule, the
// point transform with its 1/16 px truncation, rectangle corners (a negative
// size flips), texel corners with the kind-3 inset, and the walk of the tree
// in drawing order. Pure: the quads go to a sink that the GL side provides.

/** @typedef {import("./model.js").SceneNode} SceneNode */
/** @typedef {import("./model.js").AssembledScene} AssembledScene */

/**
 * An inherited transform: position, rotation (1/4096 turn), scale, colour.
 * @typedef {{ x: number, y: number, angle: number, scale: number, color: number[] }} Transform
 */

/**
 * Where quads go, in drawing order. `positions` holds four corners (x, y),
 * `texels` four (u, v) already divided by the crop size, `colors` four RGBA
 * in 0..1; the arrays are reused for the next quad.
 * @typedef {object} QuadSink
 * @property {(texture: number, blend: number, clipped: boolean, positions: Float32Array, texels: Float32Array, colors: Float32Array) => void} quad
 */

export const ROOT_TRANSFORM = Object.freeze({ x: 0, y: 0, angle: 0, scale: 1, color: Object.freeze([128, 128, 128, 128]) });
const DEFAULT_COLOR = [255, 255, 255, 128];
const HALVING_BITS = (1 << 16) | (1 << 18);
const KEEP_BIT = 1 << 15;
const TURN = 4096;

/** @param {number} flags */
export function nodeKind(flags) {
  return flags & 15;
}

/** @param {number} kind */
export function isTransform(kind) {
  return kind === 0 || kind === 1;
}

/** @param {number} kind */
export function isDrawn(kind) {
  return kind === 2 || kind === 3 || kind === 4 || kind === 5 || kind === 6 || kind === 8 || kind === 9;
}

/**
 * The node's colour for corner i, after the halving rule of flags bits 15, 16 and 18.
 * @param {Pick<SceneNode, "colors" | "flags">} node
 * @param {number} corner
 * @returns {number[]}
 */
export function cornerColor(node, corner) {
  const colors = node.colors;
  const color = (colors && (colors[corner] ?? colors[0])) || DEFAULT_COLOR;
  if ((node.flags & KEEP_BIT) === 0 && (node.flags & HALVING_BITS) !== 0) {
    return [(color[0] + 1) >> 1, (color[1] + 1) >> 1, (color[2] + 1) >> 1, color[3]];
  }
  return color;
}

/**
 * Two colours combined, component by component, 128 being full.
 * @param {readonly number[]} a
 * @param {readonly number[]} b
 */
export function combineColors(a, b) {
  return [
    Math.min(255, Math.floor((a[0] * b[0]) / 128)),
    Math.min(255, Math.floor((a[1] * b[1]) / 128)),
    Math.min(255, Math.floor((a[2] * b[2]) / 128)),
    Math.min(255, Math.floor((a[3] * b[3]) / 128)),
  ];
}

/**
 * Toward zero, to a multiple of 1/16 px.
 * @param {number} value
 */
export function truncate16(value) {
  return Math.trunc(value * 16) / 16;
}

/**
 * A point through a transform: rotate, scale, move, then truncate.
 * @param {Transform} t
 * @param {number} px
 * @param {number} py
 * @returns {[number, number]}
 */
export function transformPoint(t, px, py) {
  const theta = (t.angle * 2 * Math.PI) / TURN;
  const cos = Math.cos(theta) * t.scale;
  const sin = Math.sin(theta) * t.scale;
  return [truncate16(t.x + px * cos - py * sin), truncate16(t.y + px * sin + py * cos)];
}

/**
 * The four corners of a drawn node, or null when it has none: four vertices
 * as they are, or one vertex with a size (a negative size flips the rectangle).
 * @param {Pick<SceneNode, "vertices" | "size">} node
 * @returns {number[][] | null}
 */
export function nodeCorners(node) {
  const v = node.vertices;
  if (!Array.isArray(v)) return null;
  if (v.length >= 4) return v.slice(0, 4);
  if (v.length === 1 && Array.isArray(node.size) && node.size.length >= 2) {
    const [x, y] = v[0];
    const [w, h] = node.size;
    return [[x, y], [x + w, y], [x + w, y + h], [x, y + h]];
  }
  return null;
}

/**
 * Texel corners in the texture's crop, in corner order. Kind 3 rounds each
 * to 1/16 and pulls it a quarter texel towards the centre, so linear
 * filtering does not pick up the neighbouring texels of the sheet.
 * @param {Pick<SceneNode, "uv">} node
 * @param {number} kind
 * @returns {number[][]}
 */
export function texelCorners(node, kind) {
  const uv = Array.isArray(node.uv) && (node.uv.length === 4 || node.uv.length === 8) ? node.uv : [0, 0, 1, 1];
  /** @type {number[][]} */
  let corners;
  if (uv.length === 8) {
    corners = [[uv[0], uv[1]], [uv[2], uv[3]], [uv[4], uv[5]], [uv[6], uv[7]]];
  } else {
    const [left, top, right, bottom] = uv;
    corners = [[left, top], [right, top], [right, bottom], [left, bottom]];
  }
  if (kind !== 3 || uv.length !== 4) return corners;
  const cu = (uv[0] + uv[2]) / 2;
  const cv = (uv[1] + uv[3]) / 2;
  return corners.map(([u, v]) => [insetTexel(u, cu), insetTexel(v, cv)]);
}

/**
 * @param {number} value
 * @param {number} centre
 */
export function insetTexel(value, centre) {
  return Math.round(value * 16) / 16 + Math.sign(centre - value) * 0.25;
}

/**
 * Draws the working set's roots in order into a sink.
 * @param {object} options
 * @param {AssembledScene} options.assembled
 * @param {SceneNode[]} options.nodes the working set, aligned with `assembled.nodes`
 * @param {(texture: number) => { width: number, height: number } | null} options.texture a loaded texture's crop size, or null
 * @param {(id: number) => boolean} options.clip whether a root is drawn clipped
 * @param {QuadSink} options.sink
 */
export function drawScene({ assembled, nodes, texture, clip, sink }) {
  const positions = new Float32Array(8);
  const texels = new Float32Array(8);
  const colors = new Float32Array(16);

  /**
   * @param {number} at
   * @param {Transform} t
   * @param {boolean} clipped
   */
  const walk = (at, t, clipped) => {
    const node = nodes[at];
    if (!node || node.visible === false) return;
    const kind = nodeKind(node.flags ?? 0);
    let inner = t;
    if (isTransform(kind)) {
      const first = Array.isArray(node.vertices) && node.vertices.length > 0 ? node.vertices[0] : [0, 0];
      const [x, y] = transformPoint(t, first[0], first[1]);
      inner = {
        x,
        y,
        angle: t.angle + (typeof node.angle === "number" ? node.angle : 0),
        scale: t.scale * (typeof node.scale === "number" ? node.scale : 1),
        color: combineColors(cornerColor(node, 0), t.color),
      };
    } else if (isDrawn(kind)) {
      const id = typeof node.texture === "number" ? node.texture : 0;
      const crop = texture(id);
      const corners = nodeCorners(node);
      if (crop && corners) {
        const tex = texelCorners(node, kind);
        const divisor = id !== 0 ? 128 : 255;
        for (let i = 0; i < 4; i += 1) {
          const [px, py] = transformPoint(t, corners[i][0], corners[i][1]);
          positions[i * 2] = px;
          positions[i * 2 + 1] = py;
          texels[i * 2] = tex[i][0] / crop.width;
          texels[i * 2 + 1] = tex[i][1] / crop.height;
          const c = combineColors(cornerColor(node, i), t.color);
          colors[i * 4] = c[0] / divisor;
          colors[i * 4 + 1] = c[1] / divisor;
          colors[i * 4 + 2] = c[2] / divisor;
          colors[i * 4 + 3] = Math.min(255, 2 * c[3]) / 255;
        }
        sink.quad(id, typeof node.blend === "number" ? node.blend : 4112, clipped, positions, texels, colors);
      }
    }
    for (const child of assembled.children[at]) walk(child, inner, clipped);
  };

  for (const root of assembled.roots) {
    const node = nodes[root];
    walk(root, ROOT_TRANSFORM, node ? clip(node.id) : false);
  }
}
