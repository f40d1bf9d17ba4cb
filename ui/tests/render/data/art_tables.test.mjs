// The font record and the sprite tables that the bitmap text routine and the
// sprite compositor read: values checked against the cell-grid rules by hand.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const dataDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../render/data");
const fonts = JSON.parse(readFileSync(path.join(dataDir, "fonts.json"), "utf8"));
const sprites = JSON.parse(readFileSync(path.join(dataDir, "sprites.json"), "utf8"));

const PRINTABLE = Array.from({ length: 95 }, (_, i) => String.fromCharCode(0x20 + i));

test("the font record names the atlas and its glyph crop", () => {
  assert.equal(fonts.file, "heading-atlas.png");
  assert.deepEqual(fonts.crop, { x: 0, y: 836, width: 1024, height: 156 });
  assert.deepEqual(Object.keys(fonts.fonts).sort(),
    ["000030", "000031", "000034", "000036", "00e2d4", "17c5c1", "1ac6b0", "5afae4"]);
  for (const [id, glyphs] of Object.entries(fonts.fonts)) {
    assert.deepEqual(Object.keys(glyphs).sort(), [...PRINTABLE].sort(), `font ${id} covers printable ASCII exactly`);
  }
});

test("glyph records follow the cell grid, the narrow rule and the space rule", () => {
  // [font, character, metrics, uv]. Row boundaries land on halves
  // (10922.5, 32767.5) and must round up; columns on 65535/32 steps.
  const cases = [
    ["000036", "A", [256, 208], [2048, 4096, 10923, 21845]],
    ["000036", "i", [128, 208], [18432, 19456, 21845, 32768]],
    ["000036", " ", [128, 64], [0, 1024, 0, 3361]],
    ["000030", " ", [256, 128], [0, 1024, 0, 3361]],
    ["000030", "~", [512, 416], [61439, 63487, 21845, 32768]],
    ["000030", "?", [512, 416], [63487, 65535, 0, 10923]],
    ["000031", "@", [410, 333], [0, 2048, 10923, 21845]],
    ["17c5c1", "j", [218, 416], [20480, 21504, 21845, 32768]],
    ["000034", ",", [154, 250], [24576, 25600, 0, 10923]],
    ["1ac6b0", "l", [102, 166], [24576, 25600, 21845, 32768]],
    ["1ac6b0", "B", [205, 166], [4096, 6144, 10923, 21845]],
    // The clock font's space keeps the whole cell height; its blinking
    // separators ":" and "`" are both full cells, so the time never shifts.
    ["5afae4", " ", [128, 208], [0, 1024, 0, 10923]],
    ["5afae4", ":", [256, 208], [53247, 55295, 0, 10923]],
    ["5afae4", "`", [256, 208], [0, 2048, 21845, 32768]],
    // The caption font's tighter parentheses, and neighbours left alone.
    ["00e2d4", "(", [173, 208], [16896, 18432, 0, 10923]],
    ["00e2d4", ")", [187, 208], [18432, 20096, 0, 10923]],
    ["00e2d4", "'", [115, 208], [14336, 15360, 0, 10923]],
    ["00e2d4", "*", [230, 208], [20480, 22528, 0, 10923]],
    ["00e2d4", " ", [115, 64], [0, 1024, 0, 3361]],
    ["000036", "(", [256, 208], [16384, 18432, 0, 10923]],
    ["5afae4", ")", [256, 208], [18432, 20480, 0, 10923]],
  ];
  for (const [font, char, metrics, uv] of cases) {
    assert.deepEqual(fonts.fonts[font][char], { metrics, uv }, `${font} ${JSON.stringify(char)}`);
  }
});

test("sprite tables hold the stance, key and option layers", () => {
  const crop = { x: 0, y: 0, width: 32, height: 32 };
  const disc = ["9beb12", [190, 214, 224, 128]];
  const symbolColour = [240, 250, 250, 128];
  // [animation, group, ring colour, symbol hash, first node]
  const stances = [
    ["196cd6", 43, [0, 200, 255, 128], "317b89", 44],
    ["ed0f5e", 47, [255, 50, 50, 128], "536b6d", 48],
    ["c0437b", 55, [0, 255, 150, 128], "3a75e6", 56],
    ["4e751e", 71, [0, 85, 255, 128], "b808e9", 72],
    ["a1fdb4", 51, [255, 255, 100, 128], "a899f0", 52],
  ];
  const layer = (node, hash, color) => ({ node, hash, file: `icon-${hash}.png`, crop, color });
  assert.deepEqual(sprites.conditions, stances.map(([animation, group, ring, symbol, node]) => ({
    animation,
    group,
    layers: [
      layer(node, disc[0], disc[1]),
      layer(node + 1, "46087c", ring),
      layer(node + 2, symbol, symbolColour),
    ],
  })));
  assert.deepEqual(sprites.key, [layer(89, "08287a", [255, 55, 0, 128])]);
  assert.deepEqual(sprites.options, [
    [layer(60, "14db90", [255, 255, 255, 128])],
    [layer(79, "24cef0", [255, 255, 255, 128])],
  ]);
});
