// Bitmap text geometry against the committed font record: canvas sizes,
// atlas rectangles and the pen.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { bitmapKey, canvasSize, glyphPlacements, glyphSource, textGlyphs, textSize } from "../../render/text_metrics.js";

const dataDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../render/data");
const record = JSON.parse(readFileSync(path.join(dataDir, "fonts.json"), "utf8"));

/** @param {string} text @param {string} font @param {number} spacing */
const sizeOf = (text, font, spacing) => canvasSize(textSize(textGlyphs(record, font, text), spacing));

test("canvas sizes: pixels rounded up, CSS size exact", () => {
  const cases = [
    // [text, font, spacing, pixel w x h, css w x h]
    ["A", "000036", -2, [16, 13], [16, 13]],
    ["AB", "000036", -2, [30, 13], [30, 13]],
    ["Ai", "000036", -4, [20, 13], [20, 13]],
    ["", "000030", -4, [0, 1], [0, 1]],
    // The space of the default font covers only the top 8 px of its cell.
    ["   ", "000030", -4, [40, 8], [40, 8]],
    [" A ", "000030", -4, [56, 26], [56, 26]],
    // The clock font's space keeps the full height.
    [" ", "5afae4", -1, [8, 13], [8, 13]],
    // Fractional sizes: 205/16 = 12.8125 and 166/16 = 10.375.
    ["A", "1ac6b0", -1, [13, 11], [12.8125, 10.375]],
    ["AA", "1ac6b0", -1, [25, 11], [24.625, 10.375]],
    // Spacing only goes between glyphs: one glyph ignores it.
    ["W", "000030", -100, [32, 26], [32, 26]],
    // Spacing that eats more than the glyphs never makes a negative width.
    ["ii", "000036", -20, [0, 13], [0, 13]],
    // The caption font's narrower parentheses: 173/16 + 187/16 - 2.
    ["()", "00e2d4", -2, [21, 13], [20.5, 13]],
  ];
  for (const [text, font, spacing, [pw, ph], [cw, ch]] of cases) {
    assert.deepEqual(
      sizeOf(text, font, spacing),
      { pixelWidth: pw, pixelHeight: ph, cssWidth: cw, cssHeight: ch },
      `${JSON.stringify(text)} in ${font} at ${spacing}`,
    );
  }
});

test("a character the font lacks takes no room and no spacing, counted by code point", () => {
  // The emoji is one code point of two UTF-16 units; é is outside the 95 glyphs.
  for (const text of ["A\u00e9B", "\u00e9AB\u00e9", "A\u{1F600}B"]) {
    assert.deepEqual(sizeOf(text, "000036", -2), sizeOf("AB", "000036", -2), JSON.stringify(text));
  }
  assert.deepEqual(sizeOf("\u00e9\u00e9", "000036", -2), sizeOf("", "000036", -2));
  // An unknown font draws nothing rather than failing.
  assert.deepEqual(sizeOf("ABC", "ffffff", -2), { pixelWidth: 0, pixelHeight: 1, cssWidth: 0, cssHeight: 1 });
  // Inherited object members are not glyphs.
  assert.deepEqual(textGlyphs(record, "constructor", "A"), []);
});

test("glyph sources: the cell cut to 1/16 px, inset by a quarter pixel", () => {
  const cases = [
    // [font, char, x, y, width, height]; the crop starts at (0, 836).
    ["000030", "A", 32.25, 862.25, 31.5, 25.5],
    // Narrow glyphs take the left half of their cell.
    ["000030", "i", 288.25, 888.25, 15.5, 25.5],
    // Only the top 8 px of the space's cell.
    ["000030", " ", 0.25, 836.25, 15.5, 7.5],
    // uv 34815 is 543.99 px; cut to 1/16 px it is 544, so "1" stays one cell wide.
    ["000036", "1", 544.25, 836.25, 31.5, 25.5],
    ["00e2d4", "(", 264.25, 836.25, 23.5, 25.5],
    ["00e2d4", ")", 288.25, 836.25, 25.5, 25.5],
    // Last cell of the last glyph row.
    ["000030", "~", 960.25, 888.25, 31.5, 25.5],
  ];
  for (const [font, char, x, y, width, height] of cases) {
    assert.deepEqual(glyphSource(record, record.fonts[font][char]), { x, y, width, height }, `${font} ${JSON.stringify(char)}`);
  }
});

test("the pen moves by glyph width plus spacing; every glyph starts at the top", () => {
  const placed = glyphPlacements(record, textGlyphs(record, "000036", "Ai A"), -4);
  assert.deepEqual(
    placed.map(({ dest }) => [dest.x, dest.y, dest.width, dest.height]),
    [
      [0, 0, 16, 13],
      [12, 0, 8, 13],
      // The space is 4 px high in this font, still drawn from the top.
      [16, 0, 8, 4],
      [20, 0, 16, 13],
    ],
  );
  // The last glyph ends where the measured width ends.
  const last = placed[placed.length - 1].dest;
  assert.equal(last.x + last.width, textSize(textGlyphs(record, "000036", "Ai A"), -4).width);
});

test("cache keys tell every argument apart; a missing tint is none", () => {
  const base = bitmapKey("AB", "000036", -2, undefined);
  assert.equal(bitmapKey("AB", "000036", -2, null), base);
  assert.equal(bitmapKey("AB", "000036", -2, "none"), base);
  const others = [
    bitmapKey("AB ", "000036", -2, undefined),
    bitmapKey("AB", "000030", -2, undefined),
    bitmapKey("AB", "000036", -1, undefined),
    bitmapKey("AB", "000036", -2, "#fff"),
    // Separators inside the text cannot fake another argument list.
    bitmapKey('AB","000036', "", -2, undefined),
  ];
  for (const key of others) assert.notEqual(key, base);
  assert.equal(new Set(others).size, others.length);
});
