// The keyboard map: physical key codes to actions, by whether the editor is open.

/** Keys that mean something else while the editor dialog is open. */
const EDITOR_OPEN = new Map([
  ["KeyZ", "erase_back"],
  ["KeyV", "space"],
  ["Space", "shift"],
  ["Enter", "finish"],
]);

/** Keys that keep their default handling while no editor is open are absent here. */
const EDITOR_CLOSED = new Map([["KeyZ", "details"]]);

const COMMON = new Map([
  ["Escape", "back"],
  ["ArrowUp", "up"],
  ["ArrowDown", "down"],
  ["ArrowLeft", "left"],
  ["ArrowRight", "right"],
  ["KeyX", "confirm"],
  ["KeyC", "back"],
  ["KeyQ", "previous-tab"],
  ["KeyE", "next-tab"],
]);

/** The actions that repeat while held. */
export const DIRECTIONS = new Set(["up", "down", "left", "right"]);

/**
 * @param {string} code `KeyboardEvent.code`
 * @param {boolean} editorOpen
 * @returns {string | null} the action, or null when the key has none
 */
export function keyAction(code, editorOpen) {
  return (editorOpen ? EDITOR_OPEN : EDITOR_CLOSED).get(code) ?? COMMON.get(code) ?? null;
}

/**
 * What one `keydown` outside a text field does: nothing (null), or prevent
 * the default and perhaps raise. An automatic repetition raises again only
 * for a direction; other held keys act once.
 * @param {string} code
 * @param {boolean} repeat the event's repetition flag
 * @param {boolean} editorOpen
 * @returns {{ raise: { action: string, repeat: boolean } | null } | null}
 */
export function keyDown(code, repeat, editorOpen) {
  const action = keyAction(code, editorOpen);
  if (action === null) return null;
  if (repeat && !DIRECTIONS.has(action)) return { raise: null };
  return { raise: { action, repeat } };
}
