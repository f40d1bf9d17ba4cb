// The style sheet's ties to the rest of the document that fail without a
// sound: a file that main.css does not import, an image or font address that
// names nothing, a font face under another family name than the one the
// rules ask for. The browser falls back quietly in each case.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const styleDir = path.join(uiDir, "style");
const gameDir = path.join(uiDir, "game");

/** Source text of one style file without its comments. */
function source(name) {
  return readFileSync(path.join(styleDir, name), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
}

const styleFiles = readdirSync(styleDir).filter((name) => name.endsWith(".css")).sort();

/**
 * Families that need no face of ours: Liberation Sans (fonts-liberation2,
 * which bootstrap installs and the package depends on), Arial (the same
 * metrics, where another platform has it instead) and the generic ones.
 */
const SYSTEM_FAMILIES = new Set(["Liberation Sans", "Arial", "sans-serif", "serif", "monospace"]);

/** The custom properties that base.css sets on :root, by name. */
function rootProperties() {
  const found = new Map();
  for (const match of source("base.css").matchAll(/:root\s*\{([^}]*)\}/g)) {
    for (const declaration of match[1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) found.set(declaration[1], declaration[2].trim());
  }
  return found;
}

/** @param {string} value with var(--name) put in from :root */
function resolved(value) {
  const properties = rootProperties();
  return value.replace(/var\(\s*(--[\w-]+)\s*\)/g, (_, name) => {
    assert.ok(properties.has(name), `${name} is not set on :root`);
    return properties.get(name) ?? "";
  });
}

/** @param {string} list a font-family value */
function families(list) {
  return list.split(",").map((name) => name.trim().replace(/^["']|["']$/g, ""));
}

/** Every url() of every style file, with where it is. */
function urls() {
  const found = [];
  for (const name of styleFiles) {
    for (const match of source(name).matchAll(/url\(\s*(["']?)([^"')]*)\1\s*\)/g)) {
      found.push({ file: name, url: match[2] });
    }
  }
  return found;
}

/** The @font-face blocks of the sheet as descriptor maps. */
function fontFaces() {
  const faces = [];
  for (const name of styleFiles) {
    for (const match of source(name).matchAll(/@font-face\s*\{([^}]*)\}/g)) {
      const face = {};
      for (const declaration of match[1].split(";")) {
        const colon = declaration.indexOf(":");
        if (colon > 0) face[declaration.slice(0, colon).trim()] = declaration.slice(colon + 1).trim();
      }
      faces.push(face);
    }
  }
  return faces;
}

test("main.css imports every other style file, and each import exists", () => {
  const imports = [...source("main.css").matchAll(/@import\s+(?:url\()?["']\.\/([^"']+)["']/g)].map((m) => m[1]);
  for (const name of imports) assert.ok(existsSync(path.join(styleDir, name)), `main.css imports ${name}, which is missing`);
  assert.equal(new Set(imports).size, imports.length, "a file imported twice");
  assert.deepEqual(
    [...imports].sort(),
    styleFiles.filter((name) => name !== "main.css"),
    "a style file outside the bundle has rules that never apply",
  );
});

test("every url() names a file under /game/ that exists", () => {
  const found = urls();
  assert.ok(found.length > 0);
  for (const { file, url } of found) {
    // The sheet is served from /assets/; only an absolute /game/ address reaches the art.
    assert.match(url, /^\/game\/[^/]+$/, `${file}: ${url}`);
    assert.ok(existsSync(path.join(gameDir, url.slice("/game/".length))), `${file}: ${url} names no file in ui/game`);
  }
});

test("the GameRodin family has a regular and a bold face from the two text faces", () => {
  const faces = fontFaces().map((face) => ({
    family: families(face["font-family"] ?? "")[0],
    weight: face["font-weight"],
    src: face.src,
    display: face["font-display"],
  }));
  assert.deepEqual(
    faces.sort((a, b) => Number(a.weight) - Number(b.weight)),
    [
      { family: "GameRodin", weight: "400", src: 'url("/game/rodin.woff2") format("woff2")', display: "swap" },
      { family: "GameRodin", weight: "700", src: 'url("/game/rodin-bold.woff2") format("woff2")', display: "swap" },
    ],
  );
});

test("every font-family names a face of ours or a system one, and ends in a generic family", () => {
  const ours = new Set(fontFaces().map((face) => families(face["font-family"])[0]));
  const lists = [];
  for (const name of styleFiles) {
    const text = source(name).replace(/@font-face\s*\{[^}]*\}/g, "");
    for (const match of text.matchAll(/font-family\s*:\s*([^;}]+)/g)) lists.push({ file: name, value: resolved(match[1].trim()) });
    // The font shorthand: the families follow the size (and line height).
    for (const match of text.matchAll(/[{;\s]font\s*:\s*[^;}]*?\d+px(?:\/\S+)?\s+([^;}]+)/g)) {
      lists.push({ file: name, value: resolved(match[1].trim()) });
    }
  }
  assert.ok(lists.some(({ value }) => families(value)[0] === "GameRodin"), "no rule sets the GameRodin family");
  for (const { file, value } of lists) {
    const names = families(value);
    for (const family of names) {
      assert.ok(ours.has(family) || SYSTEM_FAMILIES.has(family), `${file}: font family ${family} has no face`);
    }
    assert.ok(["sans-serif", "serif", "monospace"].includes(names.at(-1) ?? ""), `${file}: ${value} has no generic fallback`);
  }
});
