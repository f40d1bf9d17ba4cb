// Turning the held controller buttons into actions: a fresh press acts at
// once, a held direction repeats 400 ms after the last raised action and then
// every 110 ms. One deadline is shared by all buttons, so any fresh press also
// postpones the repetition of a held direction.
import { DIRECTIONS } from "./keymap.js";

export const FIRST_REPEAT_MS = 400;
export const NEXT_REPEAT_MS = 110;

/** Editing actions that mean nothing while the editor is closed. */
const EDITOR_ONLY = new Set(["space", "shift", "finish"]);

export class PressedSet {
  constructor() {
    /** @type {Set<string>} */
    this.previous = new Set();
    this.deadline = 0;
  }

  /**
   * Processes the buttons held now.
   * @param {readonly string[]} held action names, in the order to process them
   * @param {number} now high-resolution time in ms
   * @param {{ focused: boolean, editorOpen: boolean }} context
   * @returns {{ action: string, repeat: boolean }[]} the actions to raise, in order
   */
  process(held, now, { focused, editorOpen }) {
    /** @type {{ action: string, repeat: boolean }[]} */
    const raised = [];
    if (focused) {
      for (const name of held) {
        const wasHeld = this.previous.has(name);
        if (wasHeld && !(DIRECTIONS.has(name) && now >= this.deadline)) continue;
        if (!editorOpen && EDITOR_ONLY.has(name)) continue;
        const action = !editorOpen && name === "erase_back" ? "details" : name;
        raised.push({ action, repeat: wasHeld });
        this.deadline = now + (wasHeld ? NEXT_REPEAT_MS : FIRST_REPEAT_MS);
      }
    }
    // Remembered even while unfocused, so a button held across a focus change
    // is not taken for a fresh press on return.
    this.previous = new Set(held);
    return raised;
  }
}
