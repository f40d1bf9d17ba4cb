// The WebGL side of the background: shaders, the one dynamic vertex buffer
// (32 bytes a vertex: position, texel, colour), the textures, and the quad
// sink that draws what the tree walk emits. Consecutive quads with the same
// texture, blend and clipping go out as one draw: within a draw, triangles
// blend in order, so the pixels are those of one draw per quad.
//
// The renderer draws either into the canvas itself, the whole stage every
// frame, or into a picture of its own that it keeps between frames: then a
// frame redraws only the box where its quads differ from the last frame's
// (see damage.js), and the caller copies that box to the screen.

import { frameDamage, intersectBoxes, QUAD_FLOATS } from "./damage.js";

export const NO_WEBGL = "Original menu background requires WebGL";
export const SHADER_FAILED = "Background shader failed";
export const PROGRAM_FAILED = "Background program failed";

const VERTEX_SOURCE = `
attribute vec2 position;
attribute vec2 texel;
attribute vec4 color;
varying vec2 vTexel;
varying vec4 vColor;
void main() {
  gl_Position = vec4(position.x / 640.0 - 1.0, 1.0 - position.y / 360.0, 0.0, 1.0);
  vTexel = texel;
  vColor = color;
}`;

const FRAGMENT_SOURCE = `
precision mediump float;
uniform sampler2D image;
varying vec2 vTexel;
varying vec4 vColor;
void main() {
  gl_FragColor = texture2D(image, vTexel) * vColor;
}`;

const FLOATS_PER_VERTEX = 8;
export const VERTEX_BYTES = FLOATS_PER_VERTEX * 4;
const VERTICES_PER_QUAD = 6;
/** Corner order of the two triangles of a quad. */
const TRIANGLES = [0, 1, 2, 0, 2, 3];

/** The stage's width in its own pixels; the vertex shader maps it onto the whole canvas. */
const STAGE_WIDTH = 1280;

/** Rows of the kept picture read back at a time: a band, not the whole picture, is held for it. */
const BAND_ROWS = 64;

/** The wheel band in the stage's pixels, top-down: stage rows 134 to 414. */
export const WHEEL_BAND = Object.freeze({ x: 0, y: 134, width: 1280, height: 280 });

/**
 * @param {WebGLRenderingContext} gl
 * @param {number} type
 * @param {string} source
 */
function compile(gl, type, source) {
  const shader = gl.createShader(type);
  if (!shader) throw new Error(SHADER_FAILED);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    throw new Error(gl.getShaderInfoLog(shader) || SHADER_FAILED);
  }
  return shader;
}

/**
 * The program with its attribute locations.
 * @param {WebGLRenderingContext} gl
 * @param {{ vertex?: string, fragment?: string }} [sources] other shader sources, for tests
 */
export function createProgram(gl, { vertex = VERTEX_SOURCE, fragment = FRAGMENT_SOURCE } = {}) {
  const program = gl.createProgram();
  if (!program) throw new Error(PROGRAM_FAILED);
  gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, vertex));
  gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, fragment));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    throw new Error(gl.getProgramInfoLog(program) || PROGRAM_FAILED);
  }
  return program;
}

/**
 * Uploads one cropped image as an RGBA texture, not premultiplied, linear,
 * clamped at the edges.
 * @param {WebGLRenderingContext} gl
 * @param {TexImageSource} source
 */
export function uploadTexture(gl, source) {
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return texture;
}

/** @param {WebGLRenderingContext} gl */
function whitePixel(gl) {
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array([255, 255, 255, 255]));
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return texture;
}

/**
 * Blend state per node blend: subtractive, additive, or normal alpha. The
 * alpha channel always takes the source alpha.
 * @param {WebGLRenderingContext} gl
 * @param {number} blend
 */
function setBlend(gl, blend) {
  if (blend === 8193) {
    gl.blendEquationSeparate(gl.FUNC_REVERSE_SUBTRACT, gl.FUNC_ADD);
    gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE, gl.ONE, gl.ZERO);
  } else if (blend === 4128 || blend === 34) {
    gl.blendEquationSeparate(gl.FUNC_ADD, gl.FUNC_ADD);
    gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE, gl.ONE, gl.ZERO);
  } else {
    gl.blendEquationSeparate(gl.FUNC_ADD, gl.FUNC_ADD);
    gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ZERO);
  }
}

/** @param {number} blend */
function blendClass(blend) {
  return blend === 8193 ? 2 : blend === 4128 || blend === 34 ? 1 : 0;
}

/**
 * The quads of one frame: QUAD_FLOATS floats and one state a quad.
 * @param {number} quads capacity
 * @returns {import("./damage.js").Frame}
 */
function newFrame(quads) {
  return { vertices: new Float32Array(quads * QUAD_FLOATS), states: new Int32Array(quads), count: 0 };
}

/**
 * Everything the GL side owns. Made again after a lost context is restored.
 */
export class SceneRenderer {
  /**
   * @param {WebGLRenderingContext} gl
   * @param {Map<number, { source: TexImageSource, width: number, height: number }>} crops texture id -> cropped image
   * @param {{ merge?: boolean, kept?: { width: number, height: number } }} [options] merge: one draw for a
   *   run of quads with equal state; kept: draw into a kept picture of this size instead of the canvas,
   *   only where a frame differs from the last one
   */
  constructor(gl, crops, { merge = true, kept } = {}) {
    this.gl = gl;
    this.merge = merge;
    const program = createProgram(gl);
    gl.useProgram(program);
    this.buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    const attribute = (/** @type {string} */ name, /** @type {number} */ size, /** @type {number} */ offset) => {
      const at = gl.getAttribLocation(program, name);
      gl.enableVertexAttribArray(at);
      gl.vertexAttribPointer(at, size, gl.FLOAT, false, VERTEX_BYTES, offset);
    };
    attribute("position", 2, 0);
    attribute("texel", 2, 8);
    attribute("color", 4, 16);
    gl.uniform1i(gl.getUniformLocation(program, "image"), 0);
    gl.activeTexture(gl.TEXTURE0);

    /** @type {Map<number, { texture: WebGLTexture | null, width: number, height: number }>} */
    this.textures = new Map([[0, { texture: whitePixel(gl), width: 1, height: 1 }]]);

    /** The kept picture and its framebuffer, or null when drawing into the canvas. */
    this.picture = null;
    this.framebuffer = null;
    this.width = gl.drawingBufferWidth;
    this.height = gl.drawingBufferHeight;
    if (kept) {
      this.picture = gl.createTexture();
      this.framebuffer = gl.createFramebuffer();
      this.resize(kept.width, kept.height);
    }
    this.addTextures(crops);

    gl.enable(gl.BLEND);
    gl.disable(gl.DEPTH_TEST);
    gl.clearColor(0, 0, 0, 1);

    this.capacity = 0;
    /** This frame's quads and the last frame's, swapped after each frame. */
    this.frame = newFrame(0);
    this.last = newFrame(0);
    this.grow(1024);
    /** Quads written this frame. */
    this.count = 0;
    /** Runs of quads with equal state: first quad, quad count, texture, blend class, clipped. */
    this.runs = new Int32Array(5 * 256);
    this.runCount = 0;
    /** Bound state, so unchanged state costs no GL call. */
    this.boundTexture = -1;
    this.boundBlend = -1;
    this.draws = 0;
    /** Canvas pixels per stage pixel: the drawing buffer's width over the stage's. */
    this.scale = this.width / STAGE_WIDTH || 1;
    /** The next frame is drawn whole (nothing drawn yet, a new size, new textures). */
    this.wholeNext = true;
    /**
     * The box the last frame drew, in picture pixels top-down; null when it
     * drew nothing. Drawing into the canvas, always the whole canvas.
     * @type {import("./damage.js").Box | null}
     */
    this.damage = null;
    /** @type {ArrayBuffer | null} the band read back from the kept picture */
    this.band = null;
    /** @type {Uint8Array | null} */
    this.spareRow = null;
    /** The sink that the tree walk writes to. */
    this.sink = { quad: this.quad.bind(this) };
  }

  /**
   * Uploads cropped images; only uploaded ids are drawn.
   * @param {Map<number, { source: TexImageSource, width: number, height: number }>} crops
   */
  addTextures(crops) {
    for (const [id, crop] of crops) {
      this.textures.set(id, { texture: uploadTexture(this.gl, crop.source), width: crop.width, height: crop.height });
    }
    this.boundTexture = -1;
    if (crops.size > 0) this.wholeNext = true;
  }

  /** @private @param {number} quads */
  grow(quads) {
    for (const name of /** @type {const} */ (["frame", "last"])) {
      const old = this[name];
      const grown = newFrame(quads);
      grown.vertices.set(old.vertices);
      grown.states.set(old.states);
      grown.count = old.count;
      this[name] = grown;
    }
    this.capacity = quads;
    this.gl.bufferData(this.gl.ARRAY_BUFFER, this.frame.vertices.byteLength, this.gl.DYNAMIC_DRAW);
  }

  /**
   * Takes a new size of the canvas's drawing buffer, or of the kept picture:
   * the stage is drawn into all of it, and the wheel band scales with it.
   * @param {number} width
   * @param {number} height
   */
  resize(width, height) {
    const gl = this.gl;
    if (this.picture) {
      gl.bindTexture(gl.TEXTURE_2D, this.picture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, this.picture, 0);
      this.boundTexture = -1;
    }
    gl.viewport(0, 0, width, height);
    this.width = width;
    this.height = height;
    this.scale = width / STAGE_WIDTH;
    this.wholeNext = true;
  }

  /**
   * The crop size of a loaded texture, or null.
   * @param {number} id
   */
  textureSize(id) {
    return this.textures.get(id) ?? null;
  }

  /** Starts a frame. */
  begin() {
    this.count = 0;
    this.runCount = 0;
  }

  /**
   * @param {number} texture
   * @param {number} blend
   * @param {boolean} clipped
   * @param {Float32Array} positions
   * @param {Float32Array} texels
   * @param {Float32Array} colors
   */
  quad(texture, blend, clipped, positions, texels, colors) {
    const kind = blendClass(blend);
    const flag = clipped ? 1 : 0;
    let runs = this.runs;
    const last = (this.runCount - 1) * 5;
    if (this.merge && last >= 0 && runs[last + 2] === texture && runs[last + 3] === kind && runs[last + 4] === flag) {
      runs[last + 1] += 1;
    } else {
      if ((this.runCount + 1) * 5 > runs.length) {
        const next = new Int32Array(runs.length * 2);
        next.set(runs);
        this.runs = runs = next;
      }
      const at = this.runCount * 5;
      runs[at] = this.count;
      runs[at + 1] = 1;
      runs[at + 2] = texture;
      runs[at + 3] = kind;
      runs[at + 4] = flag;
      this.runCount += 1;
    }
    if (this.count >= this.capacity) this.grow(this.capacity * 2);
    const out = this.frame.vertices;
    let at = this.count * VERTICES_PER_QUAD * FLOATS_PER_VERTEX;
    for (const corner of TRIANGLES) {
      out[at] = positions[corner * 2];
      out[at + 1] = positions[corner * 2 + 1];
      out[at + 2] = texels[corner * 2];
      out[at + 3] = texels[corner * 2 + 1];
      out[at + 4] = colors[corner * 4];
      out[at + 5] = colors[corner * 4 + 1];
      out[at + 6] = colors[corner * 4 + 2];
      out[at + 7] = colors[corner * 4 + 3];
      at += FLOATS_PER_VERTEX;
    }
    this.frame.states[this.count] = texture * 8 + kind * 2 + flag;
    this.count += 1;
  }

  /**
   * Ends a frame: clears to black, uploads the frame's vertices once and
   * draws the runs in order. Into the kept picture, only inside the box
   * where this frame differs from the last one, and nothing when they are
   * the same; `damage` tells which box that was.
   */
  end() {
    const gl = this.gl;
    const frame = this.frame;
    frame.count = this.count;
    /** @type {import("./damage.js").Box | null} */
    let box = { x: 0, y: 0, width: this.width, height: this.height };
    if (this.picture && !this.wholeNext) box = frameDamage(this.last, frame, this.scale, this.width, this.height);
    this.frame = this.last;
    this.last = frame;
    this.wholeNext = false;
    this.damage = box;
    this.draws = 0;
    if (!box) return;

    if (this.picture) gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
    gl.enable(gl.SCISSOR_TEST);
    this.scissor(box);
    gl.colorMask(true, true, true, true);
    gl.clear(gl.COLOR_BUFFER_BIT);
    // The kept picture stays opaque: its alpha is the clear's, whatever the quads' is.
    if (this.picture) gl.colorMask(true, true, true, false);
    if (this.count > 0) gl.bufferSubData(gl.ARRAY_BUFFER, 0, frame.vertices.subarray(0, this.count * QUAD_FLOATS));
    const band = {
      x: Math.round(WHEEL_BAND.x * this.scale),
      y: Math.round(WHEEL_BAND.y * this.scale),
      width: Math.round(WHEEL_BAND.width * this.scale),
      height: Math.round(WHEEL_BAND.height * this.scale),
    };
    const clippedBox = intersectBoxes(box, band);
    let boundClipped = false;
    const runs = this.runs;
    for (let r = 0; r < this.runCount; r += 1) {
      const at = r * 5;
      const texture = runs[at + 2];
      const kind = runs[at + 3];
      const clipped = runs[at + 4] === 1;
      if (clipped && !clippedBox) continue;
      if (texture !== this.boundTexture) {
        gl.bindTexture(gl.TEXTURE_2D, this.textures.get(texture)?.texture ?? null);
        this.boundTexture = texture;
      }
      if (kind !== this.boundBlend) {
        setBlend(gl, kind === 2 ? 8193 : kind === 1 ? 4128 : 4112);
        this.boundBlend = kind;
      }
      if (clipped !== boundClipped) {
        this.scissor(clipped && clippedBox ? clippedBox : box);
        boundClipped = clipped;
      }
      gl.drawArrays(gl.TRIANGLES, runs[at] * VERTICES_PER_QUAD, runs[at + 1] * VERTICES_PER_QUAD);
      this.draws += 1;
    }
    gl.disable(gl.SCISSOR_TEST);
  }

  /**
   * Hands the box the last frame drew, out of the kept picture, to `put` in
   * bands of at most BAND_ROWS rows from the top: each band's pixels (RGBA,
   * rows from the top), where it goes and its size. The pixels are reused
   * for the next band. Nothing when the frame drew nothing.
   * @param {(pixels: Uint8ClampedArray, x: number, y: number, width: number, height: number) => void} put
   */
  copyDamage(put) {
    const box = this.damage;
    if (!box || !this.picture) return;
    const gl = this.gl;
    const row = box.width * 4;
    if (!this.band || this.band.byteLength < this.width * 4 * BAND_ROWS) {
      this.band = new ArrayBuffer(this.width * 4 * BAND_ROWS);
      this.spareRow = new Uint8Array(this.width * 4);
    }
    const spare = /** @type {Uint8Array} */ (this.spareRow);
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
    for (let top = box.y; top < box.y + box.height; top += BAND_ROWS) {
      const rows = Math.min(BAND_ROWS, box.y + box.height - top);
      const read = new Uint8Array(this.band, 0, row * rows);
      gl.readPixels(box.x, this.height - top - rows, box.width, rows, gl.RGBA, gl.UNSIGNED_BYTE, read);
      // GL counts rows from the bottom: the band is turned over in place.
      // (The picture is drawn as the canvas would be, so that both give the
      // same pixels.)
      for (let a = 0, b = rows - 1; a < b; a += 1, b -= 1) {
        spare.set(read.subarray(a * row, (a + 1) * row));
        read.copyWithin(a * row, b * row, (b + 1) * row);
        read.set(spare.subarray(0, row), b * row);
      }
      put(new Uint8ClampedArray(this.band, 0, row * rows), box.x, top, box.width, rows);
    }
  }

  /**
   * The scissor of a box given top-down; GL counts its rows from the bottom.
   * @private
   * @param {import("./damage.js").Box} box
   */
  scissor(box) {
    this.gl.scissor(box.x, this.height - box.y - box.height, box.width, box.height);
  }
}
