// Text in the game's bitmap fonts: glyphs cut from the heading atlas into a
// canvas sized to the text. The element itself remembers what it shows
// (`data-bitmap`, `data-text`), so redrawing an unchanged text costs nothing.
import fonts from "./data/fonts.json";
import { bitmapKey, canvasSize, DEFAULT_FONT, DEFAULT_SPACING, glyphPlacements, textGlyphs, textSize } from "./text_metrics.js";

/** @typedef {import("./text_metrics.js").FontRecord} FontRecord */

/** @type {FontRecord} */
export const FONT_RECORD = /** @type {FontRecord} */ (fonts);

/** @type {Promise<HTMLImageElement> | null} */
let atlas = null;

/**
 * The glyph atlas, fetched and decoded once for the life of the document.
 * @returns {Promise<HTMLImageElement>}
 */
export function loadAtlas() {
  if (atlas === null) {
    const image = new Image();
    image.src = `/game/${FONT_RECORD.file}`;
    atlas = image.decode().then(
      () => image,
      (failure) => {
        // Texts stay empty (their labels still read); the console says why, once.
        console.warn(`bitmap text: the atlas ${FONT_RECORD.file} could not be decoded: ${failure}`);
        throw failure;
      },
    );
  }
  return atlas;
}

/**
 * @callback BitmapText
 * @param {HTMLElement} element becomes the parent of the text's canvas, and nothing else
 * @param {string} text
 * @param {string} [font] font id
 * @param {number} [spacing] letter spacing in CSS px
 * @param {string | null} [tint] a CSS colour that every drawn pixel takes
 * @returns {Promise<boolean>} whether this call put a canvas in place
 */

/**
 * The bitmap text routine over a given font record and atlas source.
 * @param {{ record?: FontRecord, atlas?: () => Promise<CanvasImageSource> }} [options]
 * @returns {BitmapText}
 */
export function createBitmapText({ record = FONT_RECORD, atlas: source = loadAtlas } = {}) {
  return async function drawText(element, text, font = DEFAULT_FONT, spacing = DEFAULT_SPACING, tint = null) {
    const key = bitmapKey(text, font, spacing, tint);
    if (element.dataset.bitmap === key) return false;
    element.dataset.bitmap = key;
    element.dataset.text = text;
    element.setAttribute("aria-label", text);

    /** @type {CanvasImageSource} */
    let image;
    try {
      image = await source();
    } catch {
      return false;
    }
    // A later call for this element took over while we waited. The whole key
    // is compared, not just the text: a later call that changed only the
    // tint or the font must win as well.
    if (element.dataset.text !== text || element.dataset.bitmap !== key) return false;

    const glyphs = textGlyphs(record, font, text);
    const size = canvasSize(textSize(glyphs, spacing));
    const canvas = element.ownerDocument.createElement("canvas");
    canvas.width = size.pixelWidth;
    canvas.height = size.pixelHeight;
    canvas.style.width = `${size.cssWidth}px`;
    canvas.style.height = `${size.cssHeight}px`;
    canvas.style.display = "block";
    canvas.setAttribute("aria-hidden", "true");

    const context = canvas.getContext("2d");
    if (context) {
      for (const { source: from, dest: to } of glyphPlacements(record, glyphs, spacing)) {
        context.drawImage(image, from.x, from.y, from.width, from.height, to.x, to.y, to.width, to.height);
      }
      if (tint) {
        context.globalCompositeOperation = "source-in";
        context.fillStyle = tint;
        context.fillRect(0, 0, canvas.width, canvas.height);
      }
    }
    element.replaceChildren(canvas);
    return true;
  };
}

/** The bitmap text routine of the document, drawing from the shared atlas. */
export const drawBitmapText = createBitmapText();
