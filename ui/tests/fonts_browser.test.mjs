// Every text the document draws uses one of our faces: GameRodin, which the
// document ships, or Liberation Sans, which bootstrap installs and the
// package depends on. A face the machine happens to have (another sans, an
// emoji or symbol font) would make the pictures and the layout differ from
// one desktop to the next, and tests pass on one machine only.
//
// Walks every state of the screenshot tool and asks Chromium, through the
// DevTools protocol, which platform fonts it drew each text node with.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";

import { SHOTS, loadState, openState, settled } from "../../tools/screenshots.mjs";
import { browserSkip, serveDocument, serverAndBrowser } from "./browser_host.mjs";

/**
 * The system faces the document may draw with (named in ui/style/base.css).
 * The faces it ships are web fonts (Chromium calls them custom fonts), and the
 * document loads no font from anywhere else.
 */
const SYSTEM_FACES = new Set(["Liberation Sans"]);

/**
 * Every element of the page with text of its own, and the platform fonts
 * Chromium drew that text with.
 * @param {import("playwright-core").Page} page
 * @returns {Promise<{ where: string, text: string, fonts: { familyName: string, isCustomFont: boolean, glyphCount: number }[] }[]>}
 */
async function fontsOfTexts(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument", { depth: -1, pierce: true });
    const found = [];
    /** @param {any} node @param {string} where */
    const walk = async (node, where) => {
      const here = node.nodeType === 1 ? `${where} > ${node.localName}${idAndClass(node)}` : where;
      const text = (node.children ?? [])
        .filter((/** @type {any} */ child) => child.nodeType === 3)
        .map((/** @type {any} */ child) => child.nodeValue)
        .join("")
        .trim();
      if (node.nodeType === 1 && text && !["script", "style", "title"].includes(node.localName)) {
        const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId: node.nodeId });
        found.push({ where: here, text: text.slice(0, 40), fonts });
      }
      for (const child of node.children ?? []) await walk(child, here);
      if (node.contentDocument) await walk(node.contentDocument, here);
    };
    await walk(root, "");
    return found;
  } finally {
    await cdp.detach();
  }
}

/** @param {any} node */
function idAndClass(node) {
  const attributes = new Map();
  for (let i = 0; i + 1 < (node.attributes ?? []).length; i += 2) attributes.set(node.attributes[i], node.attributes[i + 1]);
  const id = attributes.get("id");
  const classes = (attributes.get("class") ?? "").trim().split(/\s+/).filter(Boolean);
  return (id ? `#${id}` : "") + classes.map((name) => `.${name}`).join("");
}

describe("the faces the document draws with", { skip: browserSkip }, () => {
  const env = serverAndBrowser(serveDocument);
  /** Family name -> glyphs drawn with it, over every state. */
  const used = new Map();

  // FONT_STATES=name,name runs only those states.
  const states = process.env.FONT_STATES?.split(",") ?? SHOTS;
  for (const name of states) {
    test(`state ${name}: every text is drawn with GameRodin or Liberation Sans`, async () => {
      const { state, host, progress } = loadState(name);
      // This browser has no WebGL: the background never draws.
      const { context, page } = await openState(env.browser, env.server.url, settled(state), { host, progress, background: false });
      try {
        const texts = await fontsOfTexts(page);
        assert.ok(texts.length > 0, "the state draws no text at all");
        const strays = [];
        for (const { where, text, fonts } of texts) {
          for (const { familyName, isCustomFont, glyphCount } of fonts) {
            const face = isCustomFont ? `${familyName} (shipped)` : familyName;
            used.set(face, (used.get(face) ?? 0) + glyphCount);
            if (!isCustomFont && !SYSTEM_FACES.has(familyName)) strays.push(`${familyName} (${glyphCount} glyphs) for "${text}" at ${where}`);
          }
        }
        assert.deepEqual(strays, [], "texts drawn with a face the project neither ships nor installs");
      } finally {
        await context.close();
      }
    });
  }

  // Which faces were drawn, for the log.
  after(() => {
    console.log(`faces used over ${states.length} states: ${[...used].map(([family, glyphs]) => `${family} ${glyphs} glyphs`).join(", ")}`);
  });
});
