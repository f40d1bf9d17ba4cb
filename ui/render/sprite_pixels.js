// Pure parts of the icon sprites: the per-pixel tint of one layer and the
// choice of a composite by kind and index. No DOM, so node can test them.

/**
 * Round to the nearest integer, halves to the even neighbour.
 * @param {number} value
 */
export function roundHalfEven(value) {
  const floor = Math.floor(value);
  const rest = value - floor;
  if (rest > 0.5) return floor + 1;
  if (rest < 0.5) return floor;
  return floor % 2 === 0 ? floor : floor + 1;
}

/** @param {number} value */
function toByte(value) {
  return Math.min(255, Math.max(0, roundHalfEven(value)));
}

/**
 * Tints non-premultiplied RGBA bytes in place: red, green and blue are
 * multiplied by the colour's component / 255, alpha by its fourth / 128
 * (the game's full alpha is 128).
 * @param {Uint8ClampedArray | number[]} pixels
 * @param {readonly number[]} color [r, g, b, a]
 */
export function tintPixels(pixels, [r, g, b, a]) {
  for (let i = 0; i + 3 < pixels.length; i += 4) {
    pixels[i] = toByte((pixels[i] * r) / 255);
    pixels[i + 1] = toByte((pixels[i + 1] * g) / 255);
    pixels[i + 2] = toByte((pixels[i + 2] * b) / 255);
    pixels[i + 3] = toByte((pixels[i + 3] * a) / 128);
  }
  return pixels;
}

/**
 * The per-element sprite key: the kind followed by the index in decimal.
 * @param {string} kind
 * @param {number} index
 */
export function spriteKey(kind, index) {
  return `${kind}${index}`;
}

/**
 * Which composite a kind and index select: "key" the key, "option" one of
 * the options, anything else one of the conditions; null outside its table.
 * @param {string} kind
 * @param {number} index
 * @param {{ conditions: number, options: number }} counts
 * @returns {{ table: "key" } | { table: "options" | "conditions", index: number } | null}
 */
export function spriteSlot(kind, index, counts) {
  if (kind === "key") return { table: "key" };
  const table = kind === "option" ? "options" : "conditions";
  if (!Number.isInteger(index) || index < 0 || index >= counts[table]) return null;
  return { table, index };
}
