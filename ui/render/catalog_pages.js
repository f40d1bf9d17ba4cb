// Catalog pages: a catalog screen turned into elements when the page changes
// (the weapon information and map layout overlays, and the generic screen
// with its heading, rows, weapon pictures, restriction labels, option badges
// and tabs), the layout update that places and enables those elements at
// every redraw, and the catalog layout report of the ready report.
import { floorLayers, floorName, weaponNumber, weaponRestricted } from "./catalog.js";
import { setHidden, setStyle } from "./dom.js";
import { listWindow, PINNED_ROW_TOP, ROW_PITCH, SETTINGS_ROW_PITCH } from "./list_window.js";
import { int } from "./numbers.js";
import { anchorTop } from "./picker_wheel.js";

/** @typedef {import("./catalog.js").Screen} Screen */
/** @typedef {import("./catalog.js").CatalogRow} CatalogRow */
/** @typedef {import("./catalog.js").MapRecord} MapRecord */
/** @typedef {import("./catalog.js").Catalog} Catalog */
/** @typedef {import("./menu_rows.js").MenuRowBuilder} MenuRowBuilder */
/** @typedef {{ action: string } & Record<string, unknown>} Action */
/** @typedef {{ page?: string, selected?: number, scroll?: number } | null | undefined} Underlay */
/** @typedef {{ selected?: unknown, scroll?: unknown } | null | undefined} RotationFrame */

export const GRADE_NAMES = ["DMG", "DST", "PNT", "STB", "RLD", "LKD"];
const DIMENSION_FONT = "000036";
const DIMENSION_SPACING = -2;
const DIMENSION_TOPS = [95, 108, 121, 138];
const WEAPON_LEFT = 118;
const WEAPON_COLUMN = 209;
// Four lines of 80 px tiles from just under the category heading (138 + 34):
// the last one ends at 508, inside the frame's bottom edge and above the
// description line (526).
const WEAPON_TOP = 176;
const WEAPON_LINE = 84;
const WEAPON_COLUMNS = 5;
const ICON_BOX = { width: 172, height: 48 };
const PREVIEW_LEFT = 353;
const LAST_ANCHOR = 6;

/**
 * Row i of the weapon grid: five columns, four lines from the scroll row on.
 * @param {number} i
 * @param {number} scroll
 * @param {number} visible
 */
export function weaponPlace(i, scroll, visible) {
  return {
    shown: scroll <= i && i < scroll + visible,
    left: WEAPON_LEFT + (i % WEAPON_COLUMNS) * WEAPON_COLUMN,
    top: WEAPON_TOP + Math.floor((i - scroll) / WEAPON_COLUMNS) * WEAPON_LINE,
  };
}

/**
 * What a weapon grid row shows: restriction, enabled state and its
 * accessible label. Rows 0 and 1 lock or unlock everything, so they only
 * work when the operator may edit and there is something to lock.
 * @param {CatalogRow} row
 * @param {number} i
 * @param {number} rowCount rows of the screen
 * @param {unknown} mask the weapon mask, if any
 * @param {boolean} editable
 */
export function weaponRowState(row, i, rowCount, mask, editable) {
  const number = weaponNumber(row.details);
  const restricted = weaponRestricted(mask, number);
  const disabled = i < 2 ? !(editable && rowCount > 2) : row.kind !== "link";
  let prefix = "Inspect ";
  if (editable) prefix = i < 2 ? "" : restricted ? "Unlock " : "Lock ";
  return { number, restricted, disabled, label: prefix + row.label, pressed: number === null ? null : String(restricted) };
}

/**
 * Top of the map preview and the dimension box: just below the rotation row
 * being edited, or just above it when that is the sixth or seventh row.
 * @param {RotationFrame} frame
 */
export function previewTop(frame) {
  const s = frame ? Math.min(LAST_ANCHOR, int(frame.selected, 0) - int(frame.scroll, 0)) : 0;
  return s < 5 ? 130 + s * 40 + 43 : 130 + s * 40 - 148;
}

/**
 * First row of a rotation preview: under its heading (top 170, 34 high) and
 * the column head beneath that.
 */
export const PREVIEW_ROW_TOP = 238;

/**
 * Whether a catalog row is disabled on a screen other than a weapon grid.
 * Choices, when given, decide alone: an editable screen offers its fields
 * through them. Without choices only links can be chosen.
 * @param {CatalogRow} row
 * @param {number} i
 * @param {unknown} choices
 */
export function catalogRowDisabled(row, i, choices) {
  return Array.isArray(choices) ? !choices.includes(i) : row.kind !== "link";
}

/**
 * Where row i of a screen other than a weapon grid goes; null while a picker
 * wheel places the rows.
 * @param {Screen} screen
 * @param {number} i
 * @param {number} scroll
 * @param {RotationFrame} frame
 * @returns {{ shown: boolean, top: number } | null}
 */
export function rowPlacement(screen, i, scroll, frame) {
  const layout = screen.layout;
  const count = screen.rows.length;
  if (frame && (layout === "rules" || layout === "maps")) return null;
  if ((layout === "preview" || layout === "settings") && i === count - 1) return { shown: true, top: PINNED_ROW_TOP };
  let base = 138;
  if (layout === "rule") base = 204;
  // Below the heading and the column head, which the first row would cover.
  else if (layout === "preview") base = PREVIEW_ROW_TOP;
  else if (layout === "map-options") {
    const anchor = frame ? Math.min(LAST_ANCHOR, int(frame.selected, 0) - int(frame.scroll, 0)) : 0;
    base = anchorTop(anchor, count);
  }
  const pitch = layout === "rule" || layout === "settings" || layout === "common" ? SETTINGS_ROW_PITCH : ROW_PITCH;
  return listWindow(i, scroll, screen.visible, base, pitch);
}

/**
 * The dimension box's lines: height, depth and width, then the map's name in
 * upper case; a map without dimensions has only its name, an unknown map
 * one empty line.
 * @param {MapRecord | null} map
 */
export function dimensionLines(map) {
  if (!map) return [""];
  const name = String(map.name ?? "").toUpperCase();
  const d = map.dimensions;
  if (!Array.isArray(d) || d.length < 3) return [name];
  return [`H:${d[0]}`, `D:${d[1]}`, `W:${d[2]}`, name];
}

/**
 * @param {Element} element
 * @param {string} name
 * @param {string | null} value null removes it
 */
function setAttribute(element, name, value) {
  if (value === null) element.removeAttribute(name);
  else if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

/**
 * An element masked by an image under "/game/": filled with its own colour
 * where the picture is.
 * @param {HTMLElement} element
 * @param {string} file
 */
function maskWith(element, file) {
  const image = `url("/game/${file}")`;
  element.style.setProperty("-webkit-mask-image", image);
  element.style.setProperty("mask-image", image);
}

/**
 * @param {object} options
 * @param {Document} options.doc
 * @param {MenuRowBuilder} options.row the menu row builder
 * @param {(element: HTMLElement, text: string, font?: string, spacing?: number) => unknown} options.text the bitmap text routine
 * @param {(element: HTMLElement, kind: string, index?: number) => unknown} options.sprite the sprite setter
 * @param {Catalog} options.catalog
 */
export function createCatalogPages({ doc, row: menuRow, text, sprite, catalog }) {
  /**
   * @param {string} tag
   * @param {string} className
   * @param {string} [content]
   */
  const element = (tag, className, content) => {
    const made = doc.createElement(tag);
    if (className) made.className = className;
    if (content !== undefined) made.textContent = content;
    return made;
  };

  /**
   * @param {string} caption
   * @param {string} className
   * @param {Action["action"]} action
   * @param {(action: Action) => void} raise
   */
  const actionButton = (caption, className, action, raise) => {
    const button = /** @type {HTMLButtonElement} */ (element("button", className, caption));
    button.type = "button";
    button.tabIndex = -1;
    button.addEventListener("click", () => raise({ action }));
    return button;
  };

  /**
   * The list an overlay was opened from, dimmed and inert behind it.
   * @param {HTMLElement} container
   * @param {string} className
   * @param {(action: Action) => void} raise
   * @param {Underlay} underlay
   */
  const buildBackground = (container, className, raise, underlay) => {
    const background = element("div", className);
    background.inert = true;
    container.append(background);
    const below = catalog.page(underlay?.page);
    if (below) {
      build(below, background, raise, null);
      update(below, background, underlay?.scroll, underlay?.selected, undefined, false, undefined, undefined);
    }
    return background;
  };

  /**
   * @param {Screen} screen
   * @param {HTMLElement} container
   * @param {(action: Action) => void} raise
   * @param {Underlay} underlay
   */
  const buildWeaponInfo = (screen, container, raise, underlay) => {
    buildBackground(container, "weapon-info-background", raise, underlay);
    const section = element("section", "weapon-info");
    section.setAttribute("role", "dialog");
    section.setAttribute("aria-label", screen.heading ?? "");
    const tabs = Array.isArray(screen.tabs) ? screen.tabs : [];
    const page = int(screen.page, 0);
    const previous = actionButton("◀ L1", "previous-tab", "previous-tab", raise);
    const next = actionButton("R1 ▶", "next-tab", "next-tab", raise);
    previous.disabled = previous.hidden = page <= 0;
    next.disabled = next.hidden = page >= tabs.length - 1;
    section.append(
      element("h2", "", screen.heading ?? ""),
      element("div", "weapon-info-body", screen.body ?? ""),
      element("span", "weapon-info-page", `${page + 1}/${tabs.length}`),
      previous,
      next,
    );
    if (Array.isArray(screen.grades)) {
      const grades = element("aside", "weapon-grades");
      GRADE_NAMES.forEach((name, i) => grades.append(element("div", "", `${name}  ${screen.grades?.[i] ?? ""}`)));
      section.append(grades);
    }
    container.append(section);
  };

  /**
   * @param {Screen} screen
   * @param {HTMLElement} container
   * @param {(action: Action) => void} raise
   * @param {Underlay} underlay
   */
  const buildMapLayout = (screen, container, raise, underlay) => {
    buildBackground(container, "map-layout-background", raise, underlay);
    const section = element("section", "map-layout-overlay");
    section.setAttribute("role", "dialog");
    section.setAttribute("aria-label", "Map layout");
    const map = catalog.map(screen.mapId);
    const plan = map?.floorplan;
    const floor = int(screen.floor, 0);

    const drawing = element("div", "map-floor-drawing");
    if (plan) {
      for (const { file, opacity } of floorLayers(plan, floor)) {
        const layer = element("div", "map-floor-layer");
        maskWith(layer, file);
        layer.style.opacity = String(opacity);
        drawing.append(layer);
      }
      if (plan.grid) {
        const grid = element("div", "map-floor-layer grid");
        maskWith(grid, plan.grid);
        drawing.append(grid);
      }
    }
    const caption = element("div", "map-floor-caption");
    caption.append("MAP", doc.createElement("br"), map?.name ?? "");
    section.append(drawing, caption);

    const layers = plan && Array.isArray(plan.layers) ? plan.layers.length : 0;
    if (plan && layers > 1) {
      const controls = element("div", "map-floor-controls");
      const down = actionButton("◀", "", "previous-tab", raise);
      down.setAttribute("aria-label", "Previous floor");
      down.disabled = floor === 0;
      const up = actionButton("▶", "", "next-tab", raise);
      up.setAttribute("aria-label", "Next floor");
      up.disabled = floor >= layers - 1;
      controls.append(down, element("span", "", floorName(plan, floor)), up);
      section.append(controls);
    }
    const close = actionButton("Close", "map-floor-close", "back", raise);
    const circle = element("img", "");
    circle.setAttribute("src", "/game/help-circle.png");
    circle.setAttribute("alt", "Circle");
    close.prepend(circle);
    close.setAttribute("aria-label", "Close map layout");
    close.title = "Close map layout";
    section.append(close);
    container.append(section);
  };

  /**
   * The weapon picture: the crop used as a mask, scaled to fit 172 x 48.
   * @param {NonNullable<CatalogRow["icon"]>} icon
   */
  const weaponArt = (icon) => {
    const art = element("span", "weapon-art");
    art.setAttribute("aria-hidden", "true");
    maskWith(art, icon.file);
    const position = `${-icon.x}px ${-icon.y}px`;
    art.style.setProperty("-webkit-mask-position", position);
    art.style.setProperty("mask-position", position);
    art.style.width = `${icon.width}px`;
    art.style.height = `${icon.height}px`;
    art.style.setProperty("--icon-scale", String(Math.min(ICON_BOX.width / icon.width, ICON_BOX.height / icon.height)));
    return art;
  };

  /**
   * @param {Screen} screen
   * @param {HTMLElement} container
   * @param {(action: Action) => void} raise
   */
  const buildScreen = (screen, container, raise) => {
    const layout = screen.layout;
    container.append(element("div", "catalog-heading", screen.heading ?? ""));
    if (layout === "preview") {
      // One head per column of the game line, each placed over its column.
      const head = element("div", "rotation-head");
      for (const caption of ["RULE", "MAP", "OPTIONS"]) head.append(element("span", "", caption));
      container.append(head);
    } else if (layout === "maps") {
      container.append(element("div", "map-rule", screen.rule ?? ""), element("div", "map-preview"), element("div", "map-dimensions"));
    } else if (layout === "rule") {
      container.append(menuRow("Common Settings", "", -1, 138, "", "", true));
    }
    const rows = element("div", "catalog-rows");
    screen.rows.forEach((record, i) => {
      const link = record.kind === "link";
      const row = menuRow(record.label, record.value ?? "", i, 0, record.description ?? "", "", !link);
      row.classList.add("catalog-row");
      if (record.label === "Next" || record.label === "Apply") row.classList.add("next-row");
      row.setAttribute("aria-label", link ? `Inspect ${record.label}` : record.label);
      // A game line is "number, a run of spaces, rule": number and rule go
      // to columns of their own, so that they stand under their heads.
      const game = layout === "preview" ? /^(\S+) {2,}(\S.*)$/.exec(record.label) : null;
      if (game) {
        const label = /** @type {HTMLElement} */ (row.querySelector(".row-label"));
        label.replaceChildren(element("span", "game-number", game[1]), element("span", "game-rule", game[2]));
      }
      if (record.icon) row.append(weaponArt(record.icon));
      if (layout === "weapons" && record.details != null) {
        const lock = element("span", "restriction-state", "LOCK");
        lock.hidden = true;
        row.append(lock);
      }
      if (layout === "map-options" && (i === 1 || i === 2)) {
        const badge = element("span", "option-icon");
        badge.setAttribute("aria-hidden", "true");
        void sprite(badge, "option", i - 1);
        row.append(badge);
      }
      rows.append(row);
    });
    container.append(rows);
    if (layout === "weapons") {
      const tabs = element("div", "catalog-tabs");
      const previous = actionButton("L1", "", "previous-tab", raise);
      previous.setAttribute("aria-label", "previous-tab");
      const next = actionButton("R1", "", "next-tab", raise);
      next.setAttribute("aria-label", "next-tab");
      tabs.append(previous, next);
      container.append(tabs);
    }
  };

  /**
   * The page builder: runs once per page, into the emptied container.
   * @param {Screen} screen
   * @param {HTMLElement} container
   * @param {(action: Action) => void} raise
   * @param {Underlay} underlay
   */
  function build(screen, container, raise, underlay) {
    if (screen.layout === "weapon-info") buildWeaponInfo(screen, container, raise, underlay);
    else if (screen.layout === "map-layout") buildMapLayout(screen, container, raise, underlay);
    else buildScreen(screen, container, raise);
  }

  /**
   * The preview picture and the dimension box of the selected map.
   * @param {Screen} screen
   * @param {HTMLElement} container
   * @param {number} selected
   * @param {RotationFrame} frame
   */
  const updateMapBoxes = (screen, container, selected, frame) => {
    const id = screen.rows[selected]?.mapId;
    const map = catalog.map(id);
    const top = `${previewTop(frame)}px`;
    const preview = /** @type {HTMLElement | null} */ (container.querySelector(":scope > .map-preview"));
    if (preview) {
      const picture = map?.preview;
      setHidden(preview, !picture);
      if (picture) {
        setStyle(preview, "background-image", `url("/game/${picture.file}")`);
        setStyle(preview, "background-position", `${-picture.x}px ${-picture.y}px`);
        setStyle(preview, "width", `${picture.width}px`);
        setStyle(preview, "height", `${picture.height}px`);
        setStyle(preview, "left", `${PREVIEW_LEFT}px`);
        setStyle(preview, "top", top);
      }
    }
    const box = /** @type {HTMLElement | null} */ (container.querySelector(":scope > .map-dimensions"));
    if (!box) return;
    setStyle(box, "top", top);
    const key = String(id ?? "");
    if (box.dataset.map === key) return;
    box.replaceChildren();
    dimensionLines(map).forEach((line, n) => {
      const span = element("span", "");
      span.style.top = `${DIMENSION_TOPS[n]}px`;
      box.append(span);
      void text(span, line, DIMENSION_FONT, DIMENSION_SPACING);
    });
    box.dataset.map = key;
  };

  /**
   * The layout update: placement, enabled state and marks of every row.
   * @param {Screen} screen
   * @param {HTMLElement} container
   * @param {number | undefined} scroll
   * @param {number | undefined} selected
   * @param {unknown} mask
   * @param {boolean} editable
   * @param {unknown} choices
   * @param {RotationFrame} frame
   */
  function update(screen, container, scroll, selected, mask, editable, choices, frame) {
    const layout = screen.layout;
    if (layout === "weapon-info" || layout === "map-layout") return;
    const first = int(scroll, 0);
    if (layout === "maps") updateMapBoxes(screen, container, int(selected, 0), frame);
    const list = container.querySelector(":scope > .catalog-rows");
    if (!list) return;
    const count = screen.rows.length;
    for (const row of /** @type {HTMLCollectionOf<HTMLButtonElement>} */ (list.children)) {
      const i = Number(row.dataset.index);
      const record = screen.rows[i];
      if (!record) continue;
      if (layout === "weapons") {
        const place = weaponPlace(i, first, screen.visible);
        setHidden(row, !place.shown);
        setStyle(row, "left", `${place.left}px`);
        setStyle(row, "top", `${place.top}px`);
        const state = weaponRowState(record, i, count, mask, editable);
        if (row.classList.contains("restricted") !== state.restricted) row.classList.toggle("restricted", state.restricted);
        const lock = /** @type {HTMLElement | null} */ (row.querySelector(".restriction-state"));
        if (lock) setHidden(lock, !state.restricted);
        if (row.disabled !== state.disabled) row.disabled = state.disabled;
        setAttribute(row, "aria-label", state.label);
        setAttribute(row, "aria-pressed", state.pressed);
        continue;
      }
      const disabled = catalogRowDisabled(record, i, choices);
      if (row.disabled !== disabled) row.disabled = disabled;
      const place = rowPlacement(screen, i, first, frame);
      if (!place) continue;
      setHidden(row, !place.shown);
      if (place.shown) setStyle(row, "top", `${place.top}px`);
    }
  }

  return { build, update };
}

/**
 * [x, y, width, height] of an element's box in window pixels, rounded.
 * @param {Element} element
 */
function rectOf(element) {
  const box = element.getBoundingClientRect();
  return [Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height)];
}

/**
 * Whether two rectangles share inner area; touching edges do not count.
 * @param {number[]} a
 * @param {number[]} b
 */
function overlaps(a, b) {
  return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

/**
 * The catalog layout report: where the catalog rows that are on screen lie,
 * measured, for the helper; null when the document shows no catalog rows.
 * @param {Document} doc
 * @param {object | null} picker the wheel state, sent as it is
 */
export function catalogLayoutReport(doc, picker) {
  const body = doc.querySelector("#app .catalog-rows");
  if (!body) return null;
  const rows = [];
  /** @type {string[]} */
  const overlapping = [];
  for (const row of /** @type {NodeListOf<HTMLButtonElement>} */ (body.querySelectorAll(":scope > .catalog-row"))) {
    // Rendered: not hidden itself, and laid out (no hidden ancestor either).
    if (row.hidden || row.getClientRects().length === 0) continue;
    const labelElement = row.querySelector(".row-label");
    const iconElement = row.querySelector(".option-icon");
    const label = labelElement ? rectOf(labelElement) : null;
    const icon = iconElement ? rectOf(iconElement) : null;
    const index = row.dataset.index ?? "";
    rows.push({ index, rect: rectOf(row), label, icon, disabled: row.disabled });
    if (label && icon && overlaps(label, icon)) overlapping.push(index);
  }
  return { picker: picker ?? null, body: rectOf(body), rows, option_label_icon_overlaps: overlapping };
}
