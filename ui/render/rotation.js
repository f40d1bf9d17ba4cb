// The rotation table: fifteen slots of rule, map and option mark, the "Next"
// row and a scroll bar; the action menu that opens over one slot; and the
// dimmed copy under the rules, maps and map-options pickers, with the slot
// being edited marked. Built once per page, updated in place at every redraw.
import { CATALOG_PREFIX } from "./catalog.js";
import { setHidden, setStyle, setText } from "./dom.js";
import { int } from "./numbers.js";

/** @typedef {import("./catalog.js").Catalog} Catalog */
/** @typedef {import("./catalog.js").Screen} Screen */
/** @typedef {import("./menu_rows.js").MenuRowBuilder} MenuRowBuilder */
/** @typedef {import("./drawn_state.js").DrawnState} SessionState */

export const SLOTS = 15;
export const NEXT_INDEX = 15;
export const NEXT_DESCRIPTION = "Proceed to rule settings.";
export const ACTION_LABELS = ["Edit Game", "Add Game", "Delete Game"];
const VISIBLE = 7;
const ROW_TOP = 134;
const PITCH = 40;
const NEXT_TOP = 456;
const BAR = 326;
const EMPTY = "----";
const HEAD = [
  ["RULE", 180],
  ["MAP", 647],
  ["OPTIONS", 1067],
];
const HEAD_FONT = "000036";
const HEAD_SPACING = -2;
const HEAD_TINT = "#9bb6b6";
const NUMBER_FONT = "000031";
const NUMBER_SPACING = -4;
const DIM = "0.15";
const NEXT_DIM = "0.2";

/**
 * @typedef {object} ActionMenu
 * @property {number} owner the slot the menu belongs to
 * @property {unknown} selected the selected action
 * @property {number[]} choices the actions offered, in display order
 */

/** @param {unknown} rule */
export function ruleName(rule) {
  if (rule === 0) return "Deathmatch";
  if (rule === 1) return "Team Deathmatch";
  return "Unsupported rule";
}

/**
 * The three column texts of slot k.
 * @param {readonly unknown[]} rotation
 * @param {number} k
 * @param {Catalog} catalog
 */
export function slotTexts(rotation, k, catalog) {
  if (k >= rotation.length) return { rule: EMPTY, map: EMPTY, option: "" };
  const entry = /** @type {{ rule?: unknown, map?: unknown, drebin?: unknown } | null} */ (rotation[k]) ?? {};
  return {
    rule: ruleName(entry.rule),
    map: catalog.map(entry.map)?.name ?? EMPTY,
    option: entry.drebin === true ? "DP" : "",
  };
}

/**
 * Everything the table update places, from the numbers alone.
 * @param {number} length entries in the rotation
 * @param {number} selected the selected slot (15 is "Next")
 * @param {number} scroll first visible slot
 * @param {ActionMenu | null} menu
 */
export function rotationPlan(length, selected, scroll, menu) {
  const n = menu ? menu.choices.length : 0;
  const lower = menu !== null && menu.owner - scroll >= 5;
  /** @param {number} k */
  const underMenu = (k) => {
    if (!menu) return false;
    return lower ? menu.owner - n <= k && k < menu.owner : menu.owner < k && k <= menu.owner + n;
  };
  const current = menu ? menu.owner : selected;
  const slots = [];
  for (let k = 0; k < SLOTS; k += 1) {
    slots.push({
      hidden: k < scroll || k >= scroll + VISIBLE || k > length || underMenu(k),
      top: ROW_TOP + (k - scroll) * PITCH,
      current: k === current,
      empty: k >= length,
      owner: menu !== null && k === menu.owner,
    });
  }
  const shown = Math.min(SLOTS, length + 1);
  const thumb = { height: BAR * Math.min(1, VISIBLE / shown), top: (BAR * scroll) / Math.max(VISIBLE, shown) };
  let actions = null;
  if (menu) {
    const ownerTop = ROW_TOP + (menu.owner - scroll) * PITCH;
    actions = {
      top: lower ? ownerTop - n * PITCH : ownerTop + PITCH,
      height: n * PITCH,
      above: lower,
      rows: ACTION_LABELS.map((_, action) => {
        const position = menu.choices.indexOf(action);
        return { shown: position >= 0, top: Math.max(0, position) * PITCH, selected: action === menu.selected };
      }),
    };
  }
  return {
    slots,
    next: { selected: menu === null && selected === NEXT_INDEX, opacity: menu ? NEXT_DIM : "1" },
    thumb,
    actions,
  };
}

/**
 * How a picker marks the table under it: the edited slot E stays bright and
 * lends its cells to the open list; per slot, texts to show instead and
 * cells to make invisible (they keep their place).
 * @param {Screen} screen the open picker screen
 * @param {number} edited E, the slot being edited
 * @param {number} frameScroll the table's first visible slot
 * @param {Catalog} catalog
 * @returns {(k: number) => { opacity: string, rule?: string, map?: string, option?: string, hideRule: boolean, hideMap: boolean, hideOption: boolean }}
 */
export function pickerMarks(screen, edited, frameScroll, catalog) {
  const layout = screen.layout;
  const h = Math.min(4, screen.rows?.length ?? 0);
  const covered = edited - frameScroll >= 5 ? [edited - h, edited - 1] : [edited + 1, edited + h];
  return (k) => {
    const mark = {
      opacity: k === edited ? "1" : DIM,
      hideRule: false,
      hideMap: false,
      hideOption: false,
      /** @type {string | undefined} */ rule: undefined,
      /** @type {string | undefined} */ map: undefined,
      /** @type {string | undefined} */ option: undefined,
    };
    if (layout === "rules") {
      mark.hideRule = k === edited;
    } else if (layout === "maps") {
      if (k === edited) {
        mark.hideMap = true;
        mark.rule = screen.rule ?? "";
      }
    } else if (layout === "map-options") {
      if (k === edited) {
        mark.rule = screen.rule ?? "";
        mark.map = catalog.map(screen.mapId)?.name ?? EMPTY;
        mark.option = "";
      }
      const under = covered[0] <= k && k <= covered[1];
      mark.hideMap = under;
      mark.hideOption = under;
    }
    return mark;
  };
}

/**
 * @param {Element} element
 * @param {string} name
 * @param {boolean} on
 */
function setClass(element, name, on) {
  if (element.classList.contains(name) !== on) element.classList.toggle(name, on);
}

/**
 * @param {HTMLElement} row
 * @param {boolean} selected
 */
function markRow(row, selected) {
  setClass(row, "selected", selected);
  const current = String(selected);
  if (row.getAttribute("aria-current") !== current) row.setAttribute("aria-current", current);
}

/**
 * @param {object} options
 * @param {Document} options.doc
 * @param {MenuRowBuilder} options.row the menu row builder
 * @param {(element: HTMLElement, text: string, font?: string, spacing?: number, tint?: string) => unknown} options.text the bitmap text routine
 * @param {Catalog} options.catalog
 */
export function createRotationPages({ doc, row: menuRow, text, catalog }) {
  const slotDescription = () => catalog.screen("actions")?.description ?? "";

  /**
   * The table builder; the action menu goes after the table, in the same container.
   * @param {HTMLElement} container
   * @param {SessionState} _state
   * @param {boolean} actions
   */
  function build(container, _state, actions = false) {
    const description = slotDescription();
    const table = doc.createElement("div");
    table.className = "rotation-table";
    // Under the action menu only the menu takes input.
    if (actions) table.inert = true;
    const head = doc.createElement("div");
    head.className = "rotation-head";
    for (const [caption] of HEAD) {
      const cell = doc.createElement("span");
      head.append(cell);
      void text(cell, String(caption), HEAD_FONT, HEAD_SPACING, HEAD_TINT);
    }
    table.append(head);
    for (let k = 0; k < SLOTS; k += 1) {
      const slot = menuRow("", "", k, ROW_TOP, description);
      slot.classList.add("rotation-row");
      /** @type {HTMLElement} */ (slot.querySelector(".row-label")).className = "rotation-rule";
      /** @type {HTMLElement} */ (slot.querySelector(".row-value")).className = "rotation-map";
      const number = doc.createElement("span");
      number.className = "rotation-number";
      const option = doc.createElement("span");
      option.className = "rotation-option";
      slot.append(number, option);
      void text(number, String(k + 1).padStart(2, "0"), NUMBER_FONT, NUMBER_SPACING);
      table.append(slot);
    }
    const next = menuRow("Next", "", NEXT_INDEX, NEXT_TOP, NEXT_DESCRIPTION, "next");
    next.classList.add("next-row");
    const bar = doc.createElement("div");
    bar.className = "rotation-scroll";
    bar.append(doc.createElement("i"));
    table.append(next, bar);
    container.append(table);

    if (!actions) return;
    const menu = doc.createElement("div");
    menu.className = "rotation-actions";
    menu.setAttribute("role", "menu");
    ACTION_LABELS.forEach((label, action) => {
      const item = menuRow(label, "", action, 0, description);
      item.classList.add("rotation-action");
      item.setAttribute("role", "menuitem");
      menu.append(item);
    });
    container.append(menu);
  }

  /**
   * The table update.
   * @param {HTMLElement} table the `.rotation-table`
   * @param {HTMLElement | null} actionMenu the `.rotation-actions`, with a menu
   * @param {readonly unknown[]} rotation
   * @param {number} selected
   * @param {number} scroll
   * @param {ActionMenu | null} menu
   * @param {ReturnType<typeof pickerMarks> | null} marks
   */
  function updateTable(table, actionMenu, rotation, selected, scroll, menu, marks) {
    const plan = rotationPlan(rotation.length, selected, scroll, menu);
    for (const slot of /** @type {NodeListOf<HTMLElement>} */ (table.querySelectorAll(":scope > .rotation-row"))) {
      const k = Number(slot.dataset.index);
      const place = plan.slots[k];
      if (!place) continue;
      setHidden(slot, place.hidden);
      setStyle(slot, "top", `${place.top}px`);
      markRow(slot, place.current);
      setClass(slot, "empty", place.empty);
      setClass(slot, "action-owner", place.owner);
      const texts = slotTexts(rotation, k, catalog);
      const mark = marks ? marks(k) : null;
      const cells = /** @type {[string, string, boolean][]} */ ([
        ["rotation-rule", mark?.rule ?? texts.rule, mark?.hideRule ?? false],
        ["rotation-map", mark?.map ?? texts.map, mark?.hideMap ?? false],
        ["rotation-option", mark?.option ?? texts.option, mark?.hideOption ?? false],
      ]);
      for (const [name, content, invisible] of cells) {
        const cell = /** @type {HTMLElement | null} */ (slot.querySelector(`:scope > .${name}`));
        if (!cell) continue;
        setText(cell, content);
        setStyle(cell, "visibility", invisible ? "hidden" : "");
      }
      setStyle(slot, "opacity", mark ? mark.opacity : "");
    }
    const next = /** @type {HTMLElement | null} */ (table.querySelector(":scope > .next-row"));
    if (next) {
      markRow(next, plan.next.selected);
      setStyle(next, "opacity", marks ? NEXT_DIM : plan.next.opacity);
    }
    const thumb = /** @type {HTMLElement | null} */ (table.querySelector(":scope > .rotation-scroll > i"));
    if (thumb) {
      setStyle(thumb, "height", `${plan.thumb.height}px`);
      setStyle(thumb, "top", `${plan.thumb.top}px`);
    }
    if (!actionMenu || !plan.actions) return;
    setStyle(actionMenu, "top", `${plan.actions.top}px`);
    setStyle(actionMenu, "height", `${plan.actions.height}px`);
    setClass(actionMenu, "above", plan.actions.above);
    for (const item of /** @type {NodeListOf<HTMLElement>} */ (actionMenu.querySelectorAll(":scope > .rotation-action"))) {
      const spot = plan.actions.rows[Number(item.dataset.index)];
      if (!spot) continue;
      setHidden(item, !spot.shown);
      setStyle(item, "top", `${spot.top}px`);
      markRow(item, spot.selected);
    }
  }

  /**
   * Updates whichever rotation table the page holds, and says what the
   * description line reads: a text on the rotation pages, null under a
   * picker (the catalog screen's description stays).
   * @param {HTMLElement} container `#menu`
   * @param {SessionState} state
   * @returns {string | null}
   */
  function update(container, state) {
    const rotation = Array.isArray(state.rotation) ? state.rotation : [];
    const selected = int(state.selected, 0);
    if (state.page === "rotation") {
      const table = /** @type {HTMLElement | null} */ (container.querySelector(":scope > .rotation-table"));
      if (table) updateTable(table, null, rotation, selected, int(state.scroll, 0), null, null);
      return selected === NEXT_INDEX ? NEXT_DESCRIPTION : slotDescription();
    }
    if (state.page === `${CATALOG_PREFIX}actions`) {
      const table = /** @type {HTMLElement | null} */ (container.querySelector(":scope > .rotation-table"));
      const actionMenu = /** @type {HTMLElement | null} */ (container.querySelector(":scope > .rotation-actions"));
      const owner = int(state.underlay?.selected, 0);
      const choices = Array.isArray(state.choices) ? state.choices.filter((c) => Number.isInteger(c)) : [];
      const menu = { owner, selected: state.selected, choices };
      if (table) updateTable(table, actionMenu, rotation, owner, int(state.underlay?.scroll, 0), menu, null);
      return slotDescription();
    }
    const screen = catalog.page(state.page);
    const frame = /** @type {{ selected?: unknown, scroll?: unknown } | null | undefined} */ (state.rotation_frame);
    const table = /** @type {HTMLElement | null} */ (container.querySelector(":scope > .picker-table > .rotation-table"));
    if (screen && frame && table) {
      const edited = int(frame.selected, 0);
      const scroll = int(frame.scroll, 0);
      updateTable(table, null, rotation, edited, scroll, null, pickerMarks(screen, edited, scroll, catalog));
    }
    return null;
  }

  return { build, update };
}
