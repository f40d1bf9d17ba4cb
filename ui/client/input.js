// The document's input handlers: keyboard, pointer, mouse wheel, the fixed
// buttons and the editor's edit field. None of them changes what is shown;
// each turns what the operator did into an action for the helper.
import { keyDown } from "./keymap.js";
import { screenOf } from "../render/catalog.js";
import { wheelTurn } from "./wheel.js";

/** @typedef {import("./state.js").SessionState} SessionState */
/** @typedef {import("./state.js").Action} Action */
/** @typedef {import("./wheel.js").ScreenLike} ScreenLike */

/** The last input source, reported to the helper with every ready report. */
export class InputMode {
  constructor() {
    this.value = "keyboard";
  }

  /** @param {string} mode */
  set(mode) {
    this.value = mode;
  }
}

/**
 * @typedef {object} InputContext
 * @property {Document} doc
 * @property {(action: Action) => void} raise the session loop's raise-event operation
 * @property {() => SessionState | null} state the current session state
 * @property {InputMode} mode
 * @property {(name: string) => ScreenLike | null | undefined} [screens] the catalog screen lookup
 */

/** @param {EventTarget | null} target */
function isTextField(target) {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

/**
 * One `keydown` listener for the whole document. Keys typed into a text
 * field only set the input mode: the edit field handles its own keys.
 * @param {InputContext} context
 */
export function attachKeyboard({ doc, raise, state, mode }) {
  doc.addEventListener("keydown", (event) => {
    mode.set("keyboard");
    if (isTextField(event.target)) return;
    const decision = keyDown(event.code, event.repeat, state()?.editor != null);
    if (decision === null) return;
    event.preventDefault();
    if (decision.raise) raise(decision.raise);
  });
}

/**
 * Whether a press on this target must leave the focus where it is: any
 * button on the stage outside the editor. The style shows the helper's
 * selection, never a focus ring, so a button that a click left focused would
 * be a second, invisible selection that Enter or Space clicks again with a
 * stale index. (Those buttons are also left out of the Tab order.)
 * @param {EventTarget | null} target
 */
export function pressKeepsFocus(target) {
  if (!(target instanceof Element)) return false;
  const button = target.closest("button");
  return button !== null && button.closest("#app") !== null && button.closest("#editor") === null;
}

/** @param {InputContext} context */
export function attachPointer({ doc, mode }) {
  doc.addEventListener("pointerdown", () => mode.set("mouse"), { capture: true });
  doc.addEventListener(
    "mousedown",
    (event) => {
      // The click still comes; only the focus does not move.
      if (pressKeepsFocus(event.target)) event.preventDefault();
    },
    { capture: true },
  );
}

/**
 * The wheel over the menu section asks for a new first row, or turns an open
 * picker wheel.
 * @param {InputContext} context
 * @param {HTMLElement} menu
 */
export function attachWheel({ raise, state, screens = () => null }, menu) {
  menu.addEventListener(
    "wheel",
    (event) => {
      const current = state();
      const turn = wheelTurn(current, current ? screenOf(current.page, screens) : null, event.deltaY);
      if (turn === null) return;
      if (turn.prevent) event.preventDefault();
      raise(turn.action);
    },
    { passive: false },
  );
}

/**
 * The shell's fixed buttons: More Details, the tips dialog's Close, and the
 * editor legend, whose buttons name their action in `data-action`.
 * @param {InputContext} context
 */
export function attachButtons({ doc, raise }) {
  doc.getElementById("more-details")?.addEventListener("click", () => raise({ action: "details" }));
  doc.getElementById("tips-close")?.addEventListener("click", () => raise({ action: "back" }));
  for (const button of doc.querySelectorAll("#osk-legend button[data-action]")) {
    button.addEventListener("click", () => {
      const action = button.getAttribute("data-action");
      if (action) raise({ action });
    });
  }
}

/** Input types of the edit field that become events; all others raise nothing. */
const EDIT_INPUT = new Map([
  ["deleteContentBackward", "erase_back"],
  ["deleteContentForward", "erase_forward"],
  ["insertText", "insert"],
  ["insertReplacementText", "insert"],
  ["deleteByCut", "insert"],
]);

/**
 * The event that an edit field input type raises, or null.
 * @param {string} inputType
 * @param {string | null} data
 * @returns {Action | null}
 */
export function editInput(inputType, data) {
  const action = EDIT_INPUT.get(inputType);
  if (action === undefined) return null;
  return action === "insert" ? { action, text: data ?? "" } : { action };
}

/**
 * The selection that the document put into the field from the editor state,
 * as the field holds it: a state whose selection lies past the end of its
 * text is clamped by the platform, and that clamped selection is the state's
 * own, not a move of the operator's. The editor dialog writes it into
 * `data-selection` ("start,end") whenever it sets the selection.
 * @param {HTMLTextAreaElement} field
 */
export function shownSelection(field) {
  const [start, end] = (field.dataset.selection ?? "").split(",").map(Number);
  return Number.isInteger(start) && Number.isInteger(end) ? { start, end } : null;
}

/**
 * The edit field never changes its own text: the text and the selection
 * always come from the editor state, and every edit is sent instead.
 *
 * An input method's composition (and a dead key, which the platform runs as
 * a short composition) cannot be cancelled: the field shows the text being
 * composed, and only its end says what was typed. That text is then raised
 * as `insert`, and the field goes back to the state's text and selection
 * until the helper's answer brings it.
 * @param {InputContext} context
 * @param {HTMLTextAreaElement} field
 * @param {HTMLDialogElement} dialog
 */
export function attachEditField({ doc, raise, state }, field, dialog) {
  const editor = () => state()?.editor ?? null;
  let composing = false;

  field.addEventListener("beforeinput", (event) => {
    event.preventDefault();
    // Whatever a composition does to the field meanwhile, its end reports.
    if (composing || event.isComposing) return;
    if (editor() === null) return;
    const action = editInput(event.inputType, event.data);
    if (action) raise(action);
  });

  field.addEventListener("compositionstart", () => {
    composing = true;
  });

  field.addEventListener("compositionend", (event) => {
    composing = false;
    const current = editor();
    // An empty end is a composition called off: nothing was typed.
    if (current !== null && event.data) raise({ action: "insert", text: event.data });
    const text = current?.text ?? "";
    if (field.value !== text) field.value = text;
    const selection = shownSelection(field);
    if (current !== null && selection !== null) field.setSelectionRange(selection.start, selection.end);
  });

  field.addEventListener("paste", (event) => {
    event.preventDefault();
    raise({ action: "insert", text: event.clipboardData?.getData("text/plain") ?? "" });
  });

  field.addEventListener("keydown", (event) => {
    // The input method takes Enter and Escape while it composes.
    if (event.isComposing) return;
    const action = event.key === "Escape" ? "back" : event.key === "Enter" ? "finish" : null;
    if (action === null) return;
    event.preventDefault();
    raise({ action, repeat: event.repeat });
  });

  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    raise({ action: "back" });
  });

  doc.addEventListener("selectionchange", () => {
    const current = editor();
    if (current === null || composing || doc.activeElement !== field) return;
    const start = field.selectionStart ?? 0;
    const end = field.selectionEnd ?? 0;
    // Setting the selection from a new state lands here too, and raises nothing.
    if (start === current.start && end === current.end) return;
    const shown = shownSelection(field);
    if (shown !== null && start === shown.start && end === shown.end) return;
    raise({ action: "caret", start, end, edit_revision: current.revision });
  });
}
