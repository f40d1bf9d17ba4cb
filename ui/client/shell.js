// The screen shell's fixed parts that the session loop and the input handlers
// rely on: the notice line, the title, the transfer bar, the stage scaling,
// and the render step's frame work (page attributes, tips dialog, editor
// dialog). Page contents are built by the page builders behind `pages`.
import { screenOf } from "./wheel.js";

/** @typedef {import("./state.js").SessionState} SessionState */
/** @typedef {import("./state.js").EditorState} EditorState */
/** @typedef {import("./state.js").Action} Action */
/** @typedef {import("./session.js").SessionView} SessionView */
/** @typedef {import("./wheel.js").ScreenLike} ScreenLike */

export const STAGE_WIDTH = 1280;
export const STAGE_HEIGHT = 720;

/**
 * Scale of the stage in a viewport: fits the whole stage, keeps its aspect.
 * @param {number} width
 * @param {number} height
 */
export function stageScale(width, height) {
  return Math.min(width / STAGE_WIDTH, height / STAGE_HEIGHT);
}

/** Editor labels and edit field limits by the edited draft field. */
const EDIT_LABELS = ["Game Name", "Password Lock", "", "Comment"];
/** @param {number} field */
export function editLimit(field) {
  return field === 3 ? 127 : field === 1 ? 15 : 16;
}

export const OSK_KEYS = 45;

/**
 * The notice line: a status line appended to the body, hidden while empty.
 * @param {Document} doc
 */
export function createNotice(doc) {
  const notice = doc.createElement("div");
  notice.id = "notice";
  notice.setAttribute("role", "status");
  notice.hidden = true;
  doc.body.append(notice);
  return notice;
}

/**
 * @param {HTMLElement} notice
 * @param {string} text
 */
export function setNotice(notice, text) {
  notice.textContent = text;
  notice.hidden = text === "";
}

/**
 * What the session loop writes into the document.
 * @param {Document} doc
 * @param {HTMLElement} notice
 * @param {() => void} reload
 * @returns {SessionView}
 */
export function createView(doc, notice, reload) {
  const app = /** @type {HTMLElement} */ (doc.getElementById("app"));
  const transfer = /** @type {HTMLElement} */ (doc.getElementById("transfer"));
  const label = /** @type {HTMLElement} */ (doc.getElementById("transfer-label"));
  const progress = /** @type {HTMLProgressElement} */ (doc.getElementById("transfer-progress"));
  return {
    setNotice: (text) => setNotice(notice, text),
    setTitle: (title) => {
      if (doc.title !== title) doc.title = title;
    },
    setLive: (live) => {
      app.inert = !live;
    },
    showTransfer: (view) => {
      transfer.hidden = !view.shown;
      if (view.value === null) {
        // Without a value a progress element is indeterminate.
        progress.removeAttribute("value");
      } else {
        progress.max = /** @type {number} */ (view.max);
        progress.value = view.value;
      }
      label.textContent = view.label;
    },
    reload,
  };
}

/**
 * Keeps the stage scaled to the viewport.
 * @param {HTMLElement} viewport
 * @param {HTMLElement} stage
 */
export function scaleStage(viewport, stage) {
  const apply = () => {
    const scale = stageScale(viewport.clientWidth, viewport.clientHeight);
    stage.style.transform = `translate(-50%,-50%) scale(${scale})`;
  };
  apply();
  if (typeof ResizeObserver === "function") new ResizeObserver(apply).observe(viewport);
}

/**
 * Page builders and the parts of the render step that belong to them; the
 * shell runs `update` after every redraw and `build` when the page changes.
 * @typedef {object} Pages
 * @property {(menu: HTMLElement, state: SessionState, screen: ScreenLike | null) => void} build
 * @property {(menu: HTMLElement, state: SessionState, screen: ScreenLike | null) => void} update
 */

/** @type {Pages} */
const noPages = { build() {}, update() {} };

/**
 * @param {unknown} details
 */
function detailsText(details) {
  return typeof details === "object" ? JSON.stringify(details) : String(details);
}

export class Shell {
  /**
   * @param {object} options
   * @param {Document} options.doc
   * @param {(action: Action) => void} options.raise
   * @param {(name: string) => ScreenLike | null | undefined} [options.screens]
   * @param {Partial<Pages>} [options.pages]
   */
  constructor({ doc, raise, screens = () => null, pages = {} }) {
    this.doc = doc;
    this.raise = raise;
    this.screens = screens;
    this.pages = { ...noPages, ...pages };
    const byId = (/** @type {string} */ id) => /** @type {HTMLElement} */ (doc.getElementById(id));
    this.app = byId("app");
    this.menu = byId("menu");
    this.title = byId("title");
    this.description = byId("description");
    this.moreDetails = byId("more-details");
    this.helpShade = byId("help-shade");
    this.tips = byId("tips");
    this.tipsTitle = byId("tips-title");
    this.tipsBody = byId("tips-body");
    this.editor = /** @type {HTMLDialogElement} */ (byId("editor"));
    this.editLabel = byId("edit-label");
    this.editField = /** @type {HTMLTextAreaElement} */ (byId("edit-value"));
    this.oskGrid = byId("osk-grid");
    /** @type {EditorState | null} */
    this.editorState = null;
  }

  /**
   * The render step: runs after a state with a new revision became current.
   * @param {SessionState} state
   */
  render(state) {
    const screen = screenOf(state.page, this.screens);
    const picker = state.rotation_frame != null && (screen?.layout === "rules" || screen?.layout === "maps");
    this.app.dataset.selection = String(state.selected ?? "");
    this.app.dataset.page = String(state.page ?? "");
    this.app.dataset.layout = screen?.layout ?? "";
    this.app.dataset.rotationPicker = String(picker);

    const hasDetails = state.details != null;
    this.menu.inert = state.editor != null || hasDetails;

    const row = /** @type {{ details?: unknown } | undefined} */ (screen?.rows?.[state.selected ?? -1]);
    const offersDetails = (state.page === "room" && state.selected === 0) || row?.details != null;
    this.moreDetails.hidden = !(state.editor == null && offersDetails);
    this.moreDetails.inert = hasDetails;

    this.tips.hidden = !hasDetails;
    this.helpShade.hidden = !hasDetails;
    if (hasDetails) {
      this.tipsTitle.textContent = "TIPS";
      this.tipsBody.textContent = detailsText(state.details);
    }

    this.title.textContent = pageTitle(state.page, /** @type {{ title?: string } | null} */ (screen));

    if (this.menu.dataset.page !== state.page) {
      this.menu.replaceChildren();
      this.menu.dataset.page = state.page;
      this.pages.build(this.menu, state, screen);
    }
    this.pages.update(this.menu, state, screen);
    this.markSelection(state, screen);

    this.renderEditor(state.editor ?? null);
  }

  /**
   * Marks the selected row; over a map layout or weapon information it is
   * the row of the list beneath. The description line follows the marked row.
   * @private
   * @param {SessionState} state
   * @param {ScreenLike | null} screen
   */
  markSelection(state, screen) {
    const overlay = screen?.layout === "map-layout" || screen?.layout === "weapon-info";
    const marked = String(overlay ? state.underlay?.selected : state.selected);
    for (const row of /** @type {NodeListOf<HTMLElement>} */ (this.menu.querySelectorAll(".menu-row"))) {
      const selected = row.dataset.index === marked;
      row.classList.toggle("selected", selected);
      row.setAttribute("aria-current", String(selected));
      if (selected && row.dataset.description !== undefined) this.description.textContent = row.dataset.description;
    }
  }

  /**
   * @private
   * @param {EditorState | null} editor
   */
  renderEditor(editor) {
    this.editorState = editor;
    const field = this.editField;
    if (editor === null) {
      if (this.editor.open) {
        this.editor.close();
        field.value = "";
      }
      return;
    }
    this.editLabel.textContent = EDIT_LABELS[editor.field] ?? "";
    field.maxLength = editLimit(editor.field);
    const opened = !this.editor.open;
    if (opened) this.editor.show();
    if (field.value !== editor.text) field.value = editor.text;
    if (opened && this.doc.hasFocus()) field.focus({ preventScroll: true });
    field.setSelectionRange(editor.start, editor.end);

    if (this.oskGrid.childElementCount === 0) this.buildKeys();
    for (const key of /** @type {NodeListOf<HTMLButtonElement>} */ (this.oskGrid.querySelectorAll("button"))) {
      const n = Number(key.dataset.key);
      const record = editor.keys?.[n];
      const caption = record?.label ?? "";
      if (key.textContent !== caption) key.textContent = caption;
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
      if (n >= 40) key.classList.add("wide");
      if (n === 42 || n === 43) key.classList.add("editing");
      if (n === 40 || n === 41 || n === 44) key.classList.add("special");
      key.addEventListener("pointermove", (event) => {
        if (event.movementX === 0 && event.movementY === 0) return;
        if (key.disabled || this.editorState?.key === n) return;
        this.raise({ action: "key_select", index: n });
      });
      key.addEventListener("click", () => this.raise({ action: "key_activate", index: n }));
      this.oskGrid.append(key);
    }
  }
}

/**
 * The page title: the catalog screen's own, else by page name.
 * @param {string} page
 * @param {{ title?: string } | null} screen
 */
export function pageTitle(page, screen) {
  if (screen?.title) return screen.title;
  if (page === "room") return "CREATE GAME";
  if (page === "rotation") return "RULES & MAPS";
  if (page === "common") return "COMMON SETTINGS";
  return "RULE SETTINGS";
}
