// The two vertical captions at the stage's side edges, drawn once at start.
import { drawBitmapText } from "./bitmap_text.js";

/** @typedef {import("./bitmap_text.js").BitmapText} BitmapText */

/** In creation order; the style sheet places and turns them by class. */
export const EDGE_MARKS = [
  { text: "BRASK ONLINE", className: "edge-mark right" },
  { text: "Ver.2.18.7", className: "edge-mark left" },
];

// One colour record [155, 182, 177, 68]: the colour fills the glyphs, and the
// alpha (of 128) times the layer's own 100/128 gives the opacity.
export const EDGE_MARK_COLOR = "rgb(155,182,177)";
export const EDGE_MARK_OPACITY = (68 / 128) * (100 / 128);

/**
 * Draws the edge marks into the application root, one after the other.
 * Failures go to the console; the rest of the document does not depend on them.
 * @param {HTMLElement} app
 * @param {BitmapText} [draw]
 */
export async function drawEdgeMarks(app, draw = drawBitmapText) {
  for (const { text, className } of EDGE_MARKS) {
    try {
      const mark = app.ownerDocument.createElement("div");
      mark.className = className;
      await draw(mark, text, "1ac6b0", -1, null);
      const canvas = mark.querySelector("canvas");
      const context = canvas?.getContext("2d");
      if (!canvas || !context) throw new Error("no text was drawn");
      context.globalCompositeOperation = "source-in";
      context.fillStyle = EDGE_MARK_COLOR;
      context.fillRect(0, 0, canvas.width, canvas.height);
      mark.style.opacity = String(EDGE_MARK_OPACITY);
      app.append(mark);
    } catch (failure) {
      console.error(`edge mark "${text}": ${failure instanceof Error ? failure.message : failure}`);
    }
  }
}
