// The screen shell: the fixed frame around every page (notice line, title,
// transfer bar, stage scaling, frame labels, tips and editor dialogs) and the
// render step, which builds a page when the page name changes and otherwise
// updates what is there.
import { buildSettingsPage } from "./pages/index.js";
import { screenOf } from "./wheel.js";

/** @typedef {import("./state.js").SessionState} SessionState */
/** @typedef {import("./state.js").EditorState} EditorState */
/** @typedef {import("./state.js").Action} Action */
/** @typedef {import("./session.js").SessionView} SessionView */
/** @typedef {import("./wheel.js").ScreenLike} ScreenLike */
/** @typedef {import("./pages/kit.js").PageKit} PageKit */
/** @typedef {import("./pages/kit.js").PageView} PageView */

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
/**
 * The label of an edited field: fields are numbers, and only the list's own
 * entries count, so a field named like an array property has none.
 * @param {unknown} field
 */
export function editLabel(field) {
  return Number.isInteger(field) && Object.hasOwn(EDIT_LABELS, /** @type {number} */ (field)) ? EDIT_LABELS[/** @type {number} */ (field)] : "";
}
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
  // Every poll sets the notice: an unchanged one is left alone, so the page
  // is not restyled ten times a second for nothing.
  if (notice.textContent !== text) notice.textContent = text;
  if (notice.hidden !== (text === "")) notice.hidden = text === "";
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
 * The parts of a catalog screen and its rows that the shell reads.
 * @typedef {ScreenLike & { title?: string, description?: string, rows?: readonly CatalogRow[] }} CatalogScreen
 * @typedef {{ description?: string, details?: unknown, link?: string }} CatalogRow
 */

/**
 * Catalog screens: the page builder and the layout update that run for
 * pages named "catalog/" plus a screen name.
 * @typedef {object} CatalogPages
 * @property {(screen: CatalogScreen, container: HTMLElement, raise: (action: Action) => void, underlay: SessionState["underlay"]) => void} build
 * @property {(screen: CatalogScreen, container: HTMLElement, scroll: number | undefined, selected: number | undefined, mask: unknown, editable: boolean, choices: unknown, frame: unknown) => void} update
 */

/**
 * The rotation table: built into a container (with its action menu when
 * `actions`), and updated from each drawn state.
 * @typedef {object} RotationPages
 * @property {(container: HTMLElement, state: SessionState, actions: boolean) => void} build
 * @property {(menu: HTMLElement, state: SessionState) => string | null | void} update returns the
 *   description line's text on the rotation pages, null where the page's own stays
 */

/**
 * The rendering routines the shell and its pages draw with.
 * @typedef {object} Drawing
 * @property {PageKit["row"]} row the menu row builder
 * @property {PageKit["text"]} text the bitmap text routine
 * @property {PageKit["sprite"]} sprite the sprite setter
 * @property {(app: HTMLElement) => unknown} [edgeMarks] adds the two edge marks to the application root
 */

/** Base text size of the menus; the idle and selected sizes are fractions of it. */
const TEXT_BASE = 36;
const FRAME_FONT = "000036";
const FRAME_SPACING = -2;

/**
 * @param {unknown} details
 */
function detailsText(details) {
  return typeof details === "object" ? JSON.stringify(details) : String(details);
}

/**
 * The catalog row at an index, if any.
 * @param {CatalogScreen | null} screen
 * @param {unknown} index
 * @returns {CatalogRow | undefined}
 */
function rowAt(screen, index) {
  return typeof index === "number" ? screen?.rows?.[index] : undefined;
}

/**
 * The text of the More Details button for a selected catalog row.
 * @param {CatalogRow | undefined} row
 * @param {CatalogScreen | null} screen
 */
export function moreDetailsText(row, screen) {
  return row?.details != null && screen?.layout === "maps" ? "View Map layout " : "More Details ";
}

/**
 * The description line of a catalog screen: the selected row's, else the
 * screen's own, with "NOT IMPLEMENTED" on a line of its own except where the
 * screen is one the operator can really use.
 * @param {SessionState & { map_option_editable?: boolean }} state
 * @param {CatalogScreen} screen
 */
export function catalogDescription(state, screen) {
  const row = rowAt(screen, state.selected);
  const text = row?.description ?? screen.description ?? "";
  const usable =
    screen.layout === "weapons" ||
    screen.layout === "weapon-info" ||
    state.map_option_editable === true ||
    state.page === "catalog/maps-1" ||
    state.page === "catalog/actions" ||
    (state.page === "catalog/rules" && row?.link === "maps-1");
  return usable ? text : `${text}\nNOT IMPLEMENTED`;
}

export class Shell {
  /**
   * @param {object} options
   * @param {Document} options.doc
   * @param {(action: Action) => void} options.raise
   * @param {Drawing} options.drawing
   * @param {(name: string) => ScreenLike | null | undefined} [options.screens] the catalog screen lookup
   * @param {CatalogPages} [options.catalog]
   * @param {RotationPages} [options.rotation]
   */
  constructor({ doc, raise, drawing, screens = () => null, catalog, rotation }) {
    this.doc = doc;
    this.raise = raise;
    this.drawing = drawing;
    this.screens = screens;
    this.catalog = catalog ?? null;
    this.rotation = rotation ?? null;
    /** @type {PageKit} */
    this.kit = { doc, raise, row: drawing.row, text: drawing.text, sprite: drawing.sprite };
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
    /** The page built into `#menu`, updated at every redraw. @type {PageView | null} */
    this.view = null;
  }

  /**
   * The once-only parts of the frame: text sizes, edge marks and frame labels.
   * @param {object} [options]
   * @param {(backdrop: HTMLElement) => unknown} [options.background] starts the animated background
   */
  start({ background } = {}) {
    const backdrop = this.app.querySelector(".backdrop");
    if (background && backdrop instanceof HTMLElement) {
      try {
        Promise.resolve(background(backdrop)).catch((failure) => console.error("background failed to start", failure));
      } catch (failure) {
        console.error("background failed to start", failure);
      }
    }
    Promise.resolve(this.drawing.edgeMarks?.(this.app)).catch((failure) => console.error("edge marks failed", failure));
    const labels = /** @type {[string, string][]} */ ([
      [".rail-label", "FREE BATTLE LOBBY"],
      [".session-name", "brask"],
      [".session-lobby", "Global"],
    ]);
    for (const [selector, text] of labels) {
      const element = this.app.querySelector(selector);
      if (element instanceof HTMLElement) void this.drawing.text(element, text, FRAME_FONT, FRAME_SPACING);
    }
    this.app.style.setProperty("--text-idle", `${TEXT_BASE * 0.59765625}px`);
    this.app.style.setProperty("--text-selected", `${TEXT_BASE * 0.796875}px`);
  }

  /**
   * The render step: runs after a state with a new revision became current.
   * @param {SessionState} state
   */
  render(state) {
    const screen = /** @type {CatalogScreen | null} */ (screenOf(state.page, this.screens));
    const layout = screen?.layout ?? "";
    const picker = state.rotation_frame != null && (layout === "rules" || layout === "maps");
    const app = this.app.dataset;
    app.selection = String(state.selected ?? "");
    app.page = String(state.page ?? "");
    app.layout = layout;
    app.rotationPicker = String(picker);

    const hasDetails = state.details != null;
    this.menu.inert = state.editor != null || hasDetails;

    const row = rowAt(screen, state.selected);
    const offersDetails = (state.page === "room" && state.selected === 0) || row?.details != null;
    this.moreDetails.hidden = !(state.editor == null && offersDetails);
    this.moreDetails.inert = hasDetails;
    const caption = this.moreDetails.firstChild;
    const wanted = moreDetailsText(row, screen);
    if (caption instanceof Text) {
      if (caption.data !== wanted) caption.data = wanted;
    } else {
      this.moreDetails.prepend(wanted);
    }

    this.tips.hidden = !hasDetails;
    this.helpShade.hidden = !hasDetails;
    if (hasDetails) {
      void this.drawing.text(this.tipsTitle, "TIPS");
      const body = detailsText(state.details);
      if (this.tipsBody.textContent !== body) this.tipsBody.textContent = body;
    }

    void this.drawing.text(this.title, pageTitle(state.page, screen));

    if (this.menu.dataset.page !== state.page) {
      this.menu.replaceChildren();
      this.menu.dataset.page = state.page;
      this.view = this.build(state, screen, picker);
    }

    if (screen && this.catalog) this.updateCatalog(state, screen);
    this.view?.update(state);
    this.markSelection(state, screen);
    if (screen) this.setDescription(catalogDescription(state, screen));
    if (this.rotation && (state.page === "rotation" || state.page === "catalog/actions" || picker || layout === "map-options")) {
      const description = this.rotation.update(this.menu, state);
      if (typeof description === "string") this.setDescription(description);
    }

    this.renderEditor(state.editor ?? null);
  }

  /**
   * Builds the page into the emptied menu; returns the settings page's view,
   * or null for pages that the catalog and rotation modules update.
   * @private
   * @param {SessionState} state
   * @param {CatalogScreen | null} screen
   * @param {boolean} picker
   * @returns {PageView | null}
   */
  build(state, screen, picker) {
    if (state.page === "rotation" || state.page === "catalog/actions") {
      this.rotation?.build(this.menu, state, state.page === "catalog/actions");
      return null;
    }
    if (screen) {
      if ((picker || screen.layout === "map-options") && this.rotation) {
        const table = this.doc.createElement("div");
        table.className = "picker-table";
        table.inert = true;
        this.menu.append(table);
        this.rotation.build(table, state, false);
      }
      this.catalog?.build(screen, this.menu, this.raise, state.underlay);
      return null;
    }
    return buildSettingsPage(this.kit, this.menu, state);
  }

  /**
   * @private
   * @param {SessionState & Record<string, any>} state
   * @param {CatalogScreen} screen
   */
  updateCatalog(state, screen) {
    const catalog = /** @type {CatalogPages} */ (this.catalog);
    const mask = state.draft?.common?.weapon_mask;
    catalog.update(screen, this.menu, state.scroll, state.selected, mask, state.weapon_editable === true, state.choices, state.rotation_frame);
    const underlay = state.underlay;
    if (screen.layout !== "weapon-info" || underlay == null) return;
    const below = screenOf(String(underlay.page ?? ""), this.screens);
    const container = this.menu.querySelector(".weapon-info-background");
    if (below && container instanceof HTMLElement) {
      catalog.update(below, container, underlay.scroll, underlay.selected, mask, false, undefined, undefined);
    }
  }

  /** @private @param {string} text */
  setDescription(text) {
    if (this.description.textContent !== text) this.description.textContent = text;
  }

  /**
   * Lines that the room page's comment takes on screen (1 on other pages),
   * for the background's selection frame.
   */
  commentLines() {
    const view = /** @type {{ commentLines?: () => number } | null} */ (this.view);
    return this.app.dataset.page === "room" && view?.commentLines ? view.commentLines() : 1;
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
      if (row.classList.contains("selected") !== selected) row.classList.toggle("selected", selected);
      const current = String(selected);
      if (row.getAttribute("aria-current") !== current) row.setAttribute("aria-current", current);
      if (selected && row.dataset.description !== undefined) this.setDescription(row.dataset.description);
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
    this.editLabel.textContent = editLabel(editor.field);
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
