// The editor dialog: the edit field of the draft field being edited and the
// on-screen keyboard under it. The helper keeps the text, the selection, the
// selected key and every key's caption; the dialog shows them and reports
// pointer moves and clicks on the keys as session events. The fields' labels
// and limits and the keyboard's shape come from the data file that the helper
// reads as well.
import rules from "./data/editor.json" with { type: "json" };
import { shownText } from "./shown_text.js";
import { fitText } from "./text_fit.js";

/** @typedef {{ action: string } & Record<string, unknown>} Action */

/**
 * The parts of the session state's editor that the dialog reads.
 * @typedef {object} EditorState
 * @property {number} field
 * @property {string} text
 * @property {number} start
 * @property {number} end
 * @property {number} [key]
 * @property {{ label?: string, enabled?: boolean }[]} [keys]
 */

/** A caption longer than its key wraps and shrinks down to this size. */
const CAPTION_FIT = { smallest: 8 };

const FIELDS = rules.fields;
const KEYBOARD = rules.keyboard;
export const OSK_KEYS = KEYBOARD.keys;

/**
 * The field's own entry: fields are numbers, and only the list's own entries
 * count, so a field named like an array property has none.
 * @param {unknown} field
 */
function fieldRule(field) {
  return Number.isInteger(field) && Object.hasOwn(FIELDS, /** @type {number} */ (field)) ? FIELDS[/** @type {number} */ (field)] : null;
}

/**
 * The label of an edited field; empty for a field the document does not know.
 * @param {unknown} field
 */
export function editLabel(field) {
  return fieldRule(field)?.label ?? "";
}

/**
 * The longest text of an edited field; a field the document does not know
 * gets the game name's.
 * @param {unknown} field
 */
export function editLimit(field) {
  return (fieldRule(field) ?? FIELDS[0]).limit;
}

/**
 * The classes of key n: the last row, from the shift key on, holds wide keys;
 * of those the caret keys edit and the others are special.
 * @param {number} n
 */
export function keyClasses(n) {
  if (n < KEYBOARD.shift) return [];
  const editing = n === KEYBOARD.left || n === KEYBOARD.right;
  return ["wide", editing ? "editing" : "special"];
}

export class EditorDialog {
  /**
   * @param {object} options
   * @param {Document} options.doc
   * @param {(action: Action) => void} options.raise
   */
  constructor({ doc, raise }) {
    this.doc = doc;
    this.raise = raise;
    const byId = (/** @type {string} */ id) => /** @type {HTMLElement} */ (doc.getElementById(id));
    this.dialog = /** @type {HTMLDialogElement} */ (byId("editor"));
    this.label = byId("edit-label");
    this.field = /** @type {HTMLTextAreaElement} */ (byId("edit-value"));
    this.grid = byId("osk-grid");
    /** @type {EditorState | null} */
    this.state = null;
  }

  /**
   * Opens, updates or closes the dialog for the drawn state's editor.
   * @param {EditorState | null} editor
   */
  render(editor) {
    this.state = editor;
    const field = this.field;
    if (editor === null) {
      if (this.dialog.open) {
        this.dialog.close();
        field.value = "";
        delete field.dataset.selection;
      }
      return;
    }
    this.label.textContent = editLabel(editor.field);
    field.maxLength = editLimit(editor.field);
    const opened = !this.dialog.open;
    if (opened) this.dialog.show();
    if (field.value !== editor.text) field.value = editor.text;
    if (opened && this.doc.hasFocus()) field.focus({ preventScroll: true });
    field.setSelectionRange(editor.start, editor.end);
    // As the field holds it: clamped to the text when the state's lies past its end.
    field.dataset.selection = `${field.selectionStart ?? 0},${field.selectionEnd ?? 0}`;

    if (this.grid.childElementCount === 0) this.buildKeys();
    for (const key of /** @type {NodeListOf<HTMLButtonElement>} */ (this.grid.querySelectorAll("button"))) {
      const n = Number(key.dataset.key);
      const record = editor.keys?.[n];
      const caption = shownText(String(record?.label ?? ""));
      if (key.textContent !== caption) key.textContent = caption;
      fitText(key, CAPTION_FIT);
      key.disabled = record?.enabled !== true;
      const selected = n === editor.key;
      key.classList.toggle("selected", selected);
      key.setAttribute("aria-pressed", String(selected));
    }
  }

  /** @private */
  buildKeys() {
    for (let n = 0; n < OSK_KEYS; n += 1) {
      const key = this.doc.createElement("button");
      key.type = "button";
      key.tabIndex = -1;
      key.dataset.key = String(n);
      key.classList.add(...keyClasses(n));
      key.addEventListener("pointermove", (event) => {
        if (event.movementX === 0 && event.movementY === 0) return;
        if (key.disabled || this.state?.key === n) return;
        this.raise({ action: "key_select", index: n });
      });
      key.addEventListener("click", () => this.raise({ action: "key_activate", index: n }));
      this.grid.append(key);
    }
  }
}
