// Every state of the screenshot tool, drawn as the tool draws it (the scene
// frozen at one moment, fixed window, scale, time zone and fonts, software
// WebGL), against its committed reference picture. A change that is not
// meant to change the look must leave every picture as it was; one that is
// meant to redraws the references on purpose: npm run pictures:update.
//
// On a difference the test names the differing area and leaves the new
// picture and a diff picture under build/picture-test/. PICTURE_STATES
// limits the run to the states it names (comma-separated).
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { REFERENCE_DIR, SHOTS, startPictures } from "../../tools/screenshots.mjs";
import { browserSkip } from "./browser_host.mjs";
import { CHANNEL_STEP, comparePictures } from "./picture_diff.mjs";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const OUT = path.join(repoRoot, "build/picture-test");

/**
 * Pixels that may differ (by more than the channel step) before a picture
 * counts as changed: a few glyph edges, never a moved or recoloured element.
 */
const ALLOWED_PIXELS = 400;

// PICTURE_STATES=name,name compares only those states.
const STATES = process.env.PICTURE_STATES?.split(",") ?? SHOTS;

describe("reference pictures of every page state", { skip: browserSkip, timeout: 1_800_000 }, () => {
  /** @type {Awaited<ReturnType<typeof startPictures>>} */
  let pictures;
  /** @type {import("playwright-core").Page} */
  let blank;

  before(async () => {
    rmSync(OUT, { recursive: true, force: true });
    pictures = await startPictures();
    blank = await pictures.browser.newPage();
  });

  after(async () => {
    await pictures?.close();
  });

  test("every reference picture belongs to a state of the screenshot tool", () => {
    const stale = readdirSync(REFERENCE_DIR).filter((file) => !SHOTS.includes(path.basename(file, ".png")));
    assert.deepEqual(stale, [], "remove them, or add their states");
  });

  for (const name of STATES) {
    test(name, async (t) => {
      const { png, problems } = await pictures.take(name);
      assert.deepEqual(problems, [], "the page drew without errors");
      const reference = path.join(REFERENCE_DIR, `${name}.png`);
      const keep = (/** @type {string} */ suffix, /** @type {Buffer} */ data) => {
        mkdirSync(OUT, { recursive: true });
        const file = path.join(OUT, `${name}${suffix}.png`);
        writeFileSync(file, data);
        return path.relative(repoRoot, file);
      };
      if (!existsSync(reference)) {
        assert.fail(`no reference picture ${path.relative(repoRoot, reference)}; the new one is ${keep("", png)} (npm run pictures:update)`);
      }
      const found = await comparePictures(blank, readFileSync(reference), png);
      t.diagnostic(`${name}: ${found.differing} pixels differ by more than ${CHANNEL_STEP}`);
      if (!found.sameSize) {
        assert.fail(`${name}: drawn at ${found.width} x ${found.height}, not at the reference's size; the new picture is ${keep("", png)}`);
      }
      if (found.differing > ALLOWED_PIXELS) {
        const box = /** @type {NonNullable<typeof found.box>} */ (found.box);
        const saved = [keep("", png), keep("-diff", /** @type {Buffer} */ (found.diff))];
        assert.fail(
          `${name}: ${found.differing} pixels differ by more than ${CHANNEL_STEP} (at most ${ALLOWED_PIXELS} may), ` +
            `within x ${box.x}..${box.x + box.width - 1}, y ${box.y}..${box.y + box.height - 1} ` +
            `(${box.width} x ${box.height}); new picture and diff: ${saved.join(", ")}`,
        );
      }
    });
  }
});
