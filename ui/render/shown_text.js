// Texts from the helper as the game face can show them. A control character
// (C0, DEL, C1) or half of a surrogate pair without its other half has no
// glyph in any face, and each platform would draw it as a box of its own or
// not at all; the operator sees the face's replacement character instead,
// one for each, so the name keeps its length and every such character shows.

/** The placeholder: the face carries the replacement character for it. */
export const PLACEHOLDER = "\uFFFD";

const UNSHOWABLE = /[\u0000-\u001F\u007F-\u009F]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/**
 * @param {string} text
 * @returns {string}
 */
export function shownText(text) {
  return text.replace(UNSHOWABLE, PLACEHOLDER);
}
