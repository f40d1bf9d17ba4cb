// Pure geometry of bitmap text: which glyphs a text uses, how large its canvas
// is, and which atlas rectangle goes where. No DOM here, so node can test it.

/**
 * @typedef {object} Glyph
 * @property {[number, number]} metrics drawn width and height in 1/16 px
 * @property {[number, number, number, number]} uv left, right, top, bottom in 1/65535 of the crop
 */

/** @typedef {Record<string, Glyph>} GlyphMap */

/**
 * @typedef {object} FontRecord
 * @property {string} file the atlas image name
 * @property {{ x: number, y: number, width: number, height: number }} crop
 * @property {Record<string, GlyphMap>} fonts
 */

/** @typedef {{ x: number, y: number, width: number, height: number }} Rect */

export const DEFAULT_FONT = "000030";
export const DEFAULT_SPACING = -4;

const UV_SCALE = 65535;

/**
 * The per-element cache key: equal keys draw equal canvases. A missing tint
 * counts as "none".
 * @param {string} text
 * @param {string} font
 * @param {number} spacing
 * @param {string | null | undefined} tint
 */
export function bitmapKey(text, font, spacing, tint) {
  return JSON.stringify([text, font, spacing, tint ?? "none"]);
}

/**
 * The glyphs of a text, one per code point. A character that the font lacks
 * is left out: it takes no room and no spacing, so the canvas size always
 * matches what is drawn.
 * @param {FontRecord} record
 * @param {string} font
 * @param {string} text
 * @returns {Glyph[]}
 */
export function textGlyphs(record, font, text) {
  const map = Object.hasOwn(record.fonts, font) ? record.fonts[font] : undefined;
  if (!map) return [];
  /** @type {Glyph[]} */
  const glyphs = [];
  for (const char of text) {
    if (Object.hasOwn(map, char)) glyphs.push(map[char]);
  }
  return glyphs;
}

/**
 * Exact (fractional) size of a text in CSS px: glyph widths plus a spacing
 * between neighbours, at least 0 wide; the tallest glyph, at least 1 high.
 * @param {readonly Glyph[]} glyphs
 * @param {number} spacing
 */
export function textSize(glyphs, spacing) {
  let width = 0;
  let height = 1;
  for (const glyph of glyphs) {
    width += glyph.metrics[0] / 16;
    height = Math.max(height, glyph.metrics[1] / 16);
  }
  if (glyphs.length > 0) width += (glyphs.length - 1) * spacing;
  return { width: Math.max(0, width), height };
}

/**
 * The canvas for a text size: whole pixels rounded up, shown at the exact size.
 * @param {{ width: number, height: number }} size
 */
export function canvasSize({ width, height }) {
  return { pixelWidth: Math.ceil(width), pixelHeight: Math.ceil(height), cssWidth: width, cssHeight: height };
}

/**
 * @param {number} value in 1/65535
 * @param {number} extent crop extent in px
 */
function toCropPixels(value, extent) {
  return Math.round((value / UV_SCALE) * extent * 16) / 16;
}

/**
 * The atlas rectangle of a glyph: its cell cut to 1/16 px, moved in by a
 * quarter pixel on every side so the smoothing never picks up a neighbour.
 * @param {FontRecord} record
 * @param {Glyph} glyph
 * @returns {Rect}
 */
export function glyphSource(record, glyph) {
  const { crop } = record;
  const [u0, u1, v0, v1] = glyph.uv;
  const left = toCropPixels(u0, crop.width);
  const right = toCropPixels(u1, crop.width);
  const top = toCropPixels(v0, crop.height);
  const bottom = toCropPixels(v1, crop.height);
  return { x: crop.x + left + 0.25, y: crop.y + top + 0.25, width: right - left - 0.5, height: bottom - top - 0.5 };
}

/**
 * Where every glyph of a text comes from and goes to, pen from x = 0,
 * all glyphs top-aligned.
 * @param {FontRecord} record
 * @param {readonly Glyph[]} glyphs
 * @param {number} spacing
 * @returns {{ source: Rect, dest: Rect }[]}
 */
export function glyphPlacements(record, glyphs, spacing) {
  let pen = 0;
  return glyphs.map((glyph) => {
    const width = glyph.metrics[0] / 16;
    const dest = { x: pen, y: 0, width, height: glyph.metrics[1] / 16 };
    pen += width + spacing;
    return { source: glyphSource(record, glyph), dest };
  });
}
