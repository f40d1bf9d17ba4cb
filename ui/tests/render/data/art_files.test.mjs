// The images and fonts under ui/game/ that the tables and the style sheet
// name: present, of the sizes the document draws them at, and with glyphs
// where the text routine cuts them.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const gameDir = path.join(uiDir, "game");
const readJson = (name) => JSON.parse(readFileSync(path.join(uiDir, "render/data", name), "utf8"));
const fonts = readJson("fonts.json");
const sprites = readJson("sprites.json");

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** Width and height from the IHDR chunk, which always follows the signature. */
function pngSize(bytes) {
  assert.ok(bytes.subarray(0, 8).equals(PNG_SIGNATURE), "PNG signature");
  assert.equal(bytes.toString("latin1", 12, 16), "IHDR");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

/** Decodes an 8-bit RGBA, non-interlaced PNG (what the generators write). */
function decodeRgba(bytes) {
  const [width, height] = pngSize(bytes);
  assert.equal(bytes[24], 8, "bit depth");
  assert.equal(bytes[25], 6, "colour type RGBA");
  assert.equal(bytes[28], 0, "not interlaced");
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString("latin1", at + 4, at + 8) === "IDAT") idat.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? out[y * stride + x - 4] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? out[(y - 1) * stride + x - 4] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return { width, height, pixel: (x, y) => out.subarray((y * width + x) * 4, (y * width + x) * 4 + 4) };
}

/** Columns [x0, x1) of a rectangle that hold any non-transparent pixel. */
function inkColumns(image, x, y, w, h) {
  const columns = [];
  for (let dx = 0; dx < w; dx++) {
    for (let dy = 0; dy < h; dy++) {
      if (image.pixel(x + dx, y + dy)[3] > 0) {
        columns.push(dx);
        break;
      }
    }
  }
  return columns;
}

const layerFiles = () => {
  const lists = [...sprites.conditions.map((entry) => entry.layers), sprites.key, ...sprites.options];
  return [...new Set(lists.flat().map((layer) => layer.file))];
};

test("every image the tables and the style sheet name exists at its drawn size", () => {
  const expected = [
    [fonts.file, 1024, 1024],
    ...layerFiles().map((file) => [file, 32, 32]),
    ["help-square.png", 32, 32],
    ["help-circle.png", 32, 32],
    ["menu-microprint.png", 256, 40],
    ["selection-atlas.png", 256, 128],
  ];
  for (const [file, width, height] of expected) {
    const full = path.join(gameDir, file);
    assert.ok(existsSync(full), `${file} exists`);
    assert.deepEqual(pngSize(readFileSync(full)), [width, height], `${file} size`);
  }
});

test("both text faces are WOFF2", () => {
  for (const file of ["rodin.woff2", "rodin-bold.woff2"]) {
    assert.equal(readFileSync(path.join(gameDir, file)).toString("latin1", 0, 4), "wOF2", file);
  }
});

test("the atlas holds a glyph wherever the text routine cuts one", () => {
  const atlas = decodeRgba(readFileSync(path.join(gameDir, fonts.file)));
  const { x: cropX, y: cropY } = fonts.crop;
  const narrow = new Set([..." !',.ijl"]);
  for (let code = 0x20; code <= 0x7e; code++) {
    const char = String.fromCharCode(code);
    const cellX = cropX + ((code - 32) % 32) * 32;
    const cellY = cropY + Math.floor((code - 32) / 32) * 26;
    const ink = inkColumns(atlas, cellX, cellY, 32, 26);
    if (char === " ") {
      assert.deepEqual(ink, [], "the space is empty");
      continue;
    }
    assert.ok(ink.length > 0, `${JSON.stringify(char)} has a glyph`);
    // A narrow glyph is cut from the left half only; ink past it would be lost.
    if (narrow.has(char)) assert.ok(Math.max(...ink) < 16, `${JSON.stringify(char)} stays in the left half`);
  }
});

test("the caption font's tight parentheses do not cut their glyphs", () => {
  const atlas = decodeRgba(readFileSync(path.join(gameDir, fonts.file)));
  const { x: cropX, y: cropY, width: cropW } = fonts.crop;
  for (const char of ["(", ")"]) {
    const [left, right] = fonts.fonts["00e2d4"][char].uv;
    const cellX = cropX + ((char.charCodeAt(0) - 32) % 32) * 32;
    // The routine samples [left + 0.25, right - 0.25) in crop pixels.
    const from = Math.ceil(left / 65535 * cropW + 0.25) - (cellX - cropX);
    const to = Math.floor(right / 65535 * cropW - 0.25) - (cellX - cropX);
    const ink = inkColumns(atlas, cellX, cropY, 32, 26);
    assert.ok(ink.length > 0, char);
    assert.ok(Math.min(...ink) >= from && Math.max(...ink) < to,
      `${char} ink in columns ${Math.min(...ink)}..${Math.max(...ink)} within ${from}..${to - 1}`);
  }
});

test("the value arrow cell outside the glyph crop is drawn", () => {
  const atlas = decodeRgba(readFileSync(path.join(gameDir, fonts.file)));
  assert.ok(inkColumns(atlas, 528, 0, 48, 40).length > 0);
});

test("tinted icon layers are grey, so multiplying by a palette colour gives that colour", () => {
  const tinted = new Set(layerFiles());
  for (const list of sprites.options) for (const layer of list) tinted.delete(layer.file);
  for (const file of tinted) {
    const image = decodeRgba(readFileSync(path.join(gameDir, file)));
    let covered = 0;
    for (let y = 0; y < image.height; y++) {
      for (let x = 0; x < image.width; x++) {
        const [r, g, b, a] = image.pixel(x, y);
        if (a === 0) continue;
        covered++;
        assert.ok(r === g && g === b, `${file} pixel ${x},${y} is grey`);
      }
    }
    assert.ok(covered > 0, `${file} is not empty`);
  }
});

test("the header microprint ends above the rotation table's column heads", () => {
  // The strip sits at stage y 93 (header 70 + 23); the heads start at y 122.
  const { width, height, pixel } = decodeRgba(readFileSync(path.join(gameDir, "menu-microprint.png")));
  const firstFree = 122 - 93;
  let inked = 0;
  for (let y = firstFree; y < height; y++) for (let x = 0; x < width; x++) if (pixel(x, y)[3] !== 0) inked += 1;
  assert.equal(inked, 0, `pixels drawn from row ${firstFree} down`);
});
