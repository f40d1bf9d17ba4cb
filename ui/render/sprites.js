// Icon sprites: 32 x 32 composites of tinted layer images (the stance badges,
// the password key, the two map-option badges), made once per document and
// copied into the elements that show them. The element remembers the sprite
// it was asked for last in `data-sprite`.
import sprites from "./data/sprites.json";
import { spriteKey, spriteSlot, tintPixels } from "./sprite_pixels.js";

/**
 * @typedef {object} Layer
 * @property {string} file
 * @property {{ x: number, y: number, width: number, height: number }} crop
 * @property {number[]} color [r, g, b, a] with 128 as full alpha
 */

/**
 * @typedef {object} SpriteTables
 * @property {{ layers: Layer[] }[]} conditions
 * @property {Layer[]} key
 * @property {Layer[][]} options
 */

/** @type {SpriteTables} */
export const SPRITES = /** @type {SpriteTables} */ (sprites);

const SIZE = 32;

/** @type {Map<string, Promise<HTMLImageElement>>} */
const images = new Map();

/**
 * An image under "/game/", fetched and decoded once for the life of the document.
 * @param {string} file
 * @returns {Promise<HTMLImageElement>}
 */
export function loadImage(file) {
  let pending = images.get(file);
  if (!pending) {
    const image = new Image();
    image.src = `/game/${file}`;
    pending = image.decode().then(() => image);
    images.set(file, pending);
  }
  return pending;
}

/**
 * @param {Document} doc
 */
function canvas32(doc) {
  const canvas = doc.createElement("canvas");
  canvas.width = SIZE;
  canvas.height = SIZE;
  return canvas;
}

/**
 * Composes one layer list: each layer's crop scaled to 32 x 32, tinted by its
 * colour, and drawn over the layers before it.
 * @param {readonly Layer[]} layers
 * @param {{ doc?: Document, load?: (file: string) => Promise<CanvasImageSource> }} [options]
 * @returns {Promise<HTMLCanvasElement>}
 */
export async function compositeLayers(layers, { doc = document, load = loadImage } = {}) {
  const result = canvas32(doc);
  const target = /** @type {CanvasRenderingContext2D} */ (result.getContext("2d"));
  // Start every fetch at once; draw in layer order.
  const sources = await Promise.all(layers.map((layer) => load(layer.file)));
  layers.forEach((layer, i) => {
    const scratch = canvas32(doc);
    const context = /** @type {CanvasRenderingContext2D} */ (scratch.getContext("2d", { willReadFrequently: true }));
    const { x, y, width, height } = layer.crop;
    context.drawImage(sources[i], x, y, width, height, 0, 0, SIZE, SIZE);
    const pixels = context.getImageData(0, 0, SIZE, SIZE);
    tintPixels(pixels.data, layer.color);
    context.putImageData(pixels, 0, 0);
    target.drawImage(scratch, 0, 0);
  });
  return result;
}

/**
 * @typedef {object} Composites
 * @property {Promise<HTMLCanvasElement>[]} conditions
 * @property {Promise<HTMLCanvasElement>} key
 * @property {Promise<HTMLCanvasElement>[]} options
 */

/** @type {Composites | null} */
let composites = null;

/**
 * @param {Promise<HTMLCanvasElement>} pending
 * @param {string} name
 */
function reported(pending, name) {
  // Reported once here; every setter that waits for it gives up quietly.
  pending.catch((failure) => console.error(`sprite ${name}: ${failure}`));
  return pending;
}

/**
 * Starts the eight composites; later calls return the same ones.
 * @param {Document} [doc]
 * @returns {Composites}
 */
export function startSprites(doc = document) {
  if (composites === null) {
    composites = {
      conditions: SPRITES.conditions.map((entry, i) => reported(compositeLayers(entry.layers, { doc }), `condition${i}`)),
      key: reported(compositeLayers(SPRITES.key, { doc }), "key"),
      options: SPRITES.options.map((layers, i) => reported(compositeLayers(layers, { doc }), `option${i}`)),
    };
  }
  return composites;
}

/**
 * The composite that a kind and index select, or null outside its table.
 * @param {string} kind "key", "option", or any other kind for the stances
 * @param {number} [index]
 * @returns {Promise<HTMLCanvasElement> | null}
 */
export function spriteComposite(kind, index = 0) {
  const all = startSprites();
  const slot = spriteSlot(kind, index, { conditions: all.conditions.length, options: all.options.length });
  if (slot === null) return null;
  return slot.table === "key" ? all.key : all[slot.table][slot.index];
}

/**
 * Shows a sprite in an element: a 32 x 32 canvas stretched to the element
 * becomes its only child. Repeating the last request does nothing; a request
 * that a later one overtook while waiting gives up.
 * @param {HTMLElement} element
 * @param {string} kind
 * @param {number} [index]
 * @param {(kind: string, index: number) => Promise<CanvasImageSource> | null} [select]
 * @returns {Promise<boolean>} whether this call put a canvas in place
 */
export async function setSprite(element, kind, index = 0, select = spriteComposite) {
  const key = spriteKey(kind, index);
  if (element.dataset.sprite === key) return false;
  element.dataset.sprite = key;
  const pending = select(kind, index);
  // Outside the table: the previous content stays.
  if (pending === null) return false;
  let composite;
  try {
    composite = await pending;
  } catch {
    return false;
  }
  if (element.dataset.sprite !== key) return false;
  const canvas = canvas32(element.ownerDocument);
  canvas.style.width = "100%";
  canvas.style.height = "100%";
  canvas.getContext("2d")?.drawImage(composite, 0, 0);
  element.replaceChildren(canvas);
  return true;
}
