// The page dispatcher: the render step that runs after a state with a new
// revision became current. It builds a page when the page name changes and
// otherwise updates what is there: the page attributes the style sheet keys
// on, the title and the description line, the selection marking, the
// catalog and rotation updates, and the tips and editor dialogs.
import { screenOf } from "../render/catalog.js";
import { setText } from "../render/dom.js";
import { EditorDialog } from "../render/editor_dialog.js";
import { moreDetailsText, TipsDialog } from "../render/tips_dialog.js";
import { buildSettingsPage } from "./pages/index.js";

/** @typedef {import("./state.js").SessionState} SessionState */
/** @typedef {import("./state.js").Action} Action */
/** @typedef {import("../render/catalog.js").ScreenLike} ScreenLike */
/** @typedef {import("./pages/kit.js").PageKit} PageKit */
/** @typedef {import("./pages/kit.js").PageView} PageView */

/**
 * The parts of a catalog screen and its rows that the dispatcher reads.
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
 * The rendering routines the pages draw with.
 * @typedef {object} Drawing
 * @property {PageKit["row"]} row the menu row builder
 * @property {PageKit["text"]} text the bitmap text routine
 * @property {PageKit["sprite"]} sprite the sprite setter
 */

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

/** Numbers the ids that the rows' names refer to. */
let spokenParts = 0;

/**
 * The accessibility tree sees the rows as the options of a list whose
 * selected option is the helper's selection, each named by its label and
 * its value (or comment), which the platform reads from those parts as they
 * change. A row whose builder named it keeps that name. Nothing drawn
 * changes: the style keys on classes, never on these attributes.
 * @param {HTMLElement} row
 * @param {boolean} selected
 */
function speakAsOption(row, selected) {
  // Rows that their builder gave a role of their own (the items of an action menu) keep it.
  const role = row.getAttribute("role");
  if (role !== null && role !== "option") return;
  if (role === null) row.setAttribute("role", "option");
  const state = String(selected);
  if (row.getAttribute("aria-selected") !== state) row.setAttribute("aria-selected", state);
  const list = row.parentElement;
  if (list && !list.hasAttribute("role")) list.setAttribute("role", "listbox");
  if (row.hasAttribute("aria-label")) {
    if (row.hasAttribute("aria-labelledby")) row.removeAttribute("aria-labelledby");
    return;
  }
  if (row.hasAttribute("aria-labelledby")) return;
  const ids = [];
  for (const part of row.querySelectorAll(".row-label, .row-value, .comment")) {
    if (part.id === "") part.id = `spoken-${(spokenParts += 1)}`;
    ids.push(part.id);
  }
  row.setAttribute("aria-labelledby", ids.join(" "));
}

export class PageDispatcher {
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
    this.tips = new TipsDialog({ doc, text: drawing.text });
    this.editor = new EditorDialog({ doc, raise });
    /** The page built into `#menu`, updated at every redraw. @type {PageView | null} */
    this.view = null;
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

    this.menu.inert = state.editor != null || state.details != null;

    const row = rowAt(screen, state.selected);
    const offersDetails = (state.page === "room" && state.selected === 0) || row?.details != null;
    this.tips.render({ details: state.details, offered: state.editor == null && offersDetails, caption: moreDetailsText(row, screen) });

    void this.drawing.text(this.title, pageTitle(state.page, screen));

    if (this.menu.dataset.page !== state.page) {
      this.menu.replaceChildren();
      this.menu.dataset.page = state.page;
      this.view = this.build(state, screen, picker);
    }

    if (screen && this.catalog) this.updateCatalog(state, screen);
    this.view?.update(state);
    this.markSelection(state, screen);
    this.view?.fit?.();
    if (screen) this.setDescription(catalogDescription(state, screen));
    if (this.rotation && (state.page === "rotation" || state.page === "catalog/actions" || picker || layout === "map-options")) {
      const description = this.rotation.update(this.menu, state);
      if (typeof description === "string") this.setDescription(description);
    }

    this.editor.render(state.editor ?? null);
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
    setText(this.description, text);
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
      speakAsOption(row, selected);
      if (selected && row.dataset.description !== undefined) this.setDescription(row.dataset.description);
    }
  }
}
