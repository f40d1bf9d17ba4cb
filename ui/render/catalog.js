// The catalog: the game's option screens and maps that the document carries.
// It arrives as a string pool and a tree in which "@" plus decimal digits
// stands for a pool entry; resolving it once gives the screens and maps that
// the page builders, the wheel and the shell look up. Also the small rules
// that read catalog records: weapon numbers, restriction bits, map floors.
// No DOM here.

/**
 * @typedef {object} MapRecord
 * @property {number} id
 * @property {string} name
 * @property {string} [description]
 * @property {string[]} [dimensions] height, depth, width as three-digit texts
 * @property {{ file: string, x: number, y: number, width: number, height: number }} [preview]
 * @property {FloorPlan} [floorplan]
 */

/**
 * @typedef {object} FloorPlan
 * @property {string[]} layers one image per floor, lowest first
 * @property {string} grid
 * @property {number} [initial]
 * @property {boolean} [basement] layer 0 is a basement
 */

/**
 * @typedef {object} CatalogRow
 * @property {string} label
 * @property {string} [value]
 * @property {string} [description]
 * @property {string} kind "link" or "field"
 * @property {string} [link]
 * @property {string} [details]
 * @property {number} [mapId]
 * @property {{ file: string, x: number, y: number, width: number, height: number }} [icon]
 */

/**
 * @typedef {object} Screen
 * @property {string} title
 * @property {string} heading
 * @property {string} layout
 * @property {string} description
 * @property {CatalogRow[]} rows
 * @property {number} visible
 * @property {string} [rule]
 * @property {number} [mapId]
 * @property {number} [floor]
 * @property {string[]} [tabs]
 * @property {number} [page]
 * @property {string} [body]
 * @property {string[]} [grades]
 */

/**
 * The part of a catalog screen record that the wheel and the background read.
 * @typedef {{ layout: string, rows?: readonly unknown[], visible?: number }} ScreenLike
 */

export const CATALOG_PREFIX = "catalog/";

const REFERENCE = /^@\d+$/;

/**
 * Own members only: screen and map names come from the helper, and a name
 * like "constructor" must not find something of Object's.
 * @param {object} record
 * @param {string} key
 */
export function hasOwn(record, key) {
  return Object.prototype.hasOwnProperty.call(record, key);
}

/**
 * Resolves a tree against its string pool: every "@<digits>" string anywhere
 * in the tree becomes the pool entry itself, so places that name one entry
 * share one value. Pool entries are not walked: they hold no references.
 * The input is left as it is.
 * @param {readonly unknown[]} pool
 * @param {unknown} tree
 * @returns {any}
 */
export function resolvePool(pool, tree) {
  /** @param {unknown} value @returns {unknown} */
  const walk = (value) => {
    if (typeof value === "string") {
      if (!REFERENCE.test(value)) return value;
      const index = Number(value.slice(1));
      if (index >= pool.length) throw new Error(`catalog: ${value} is past the end of the string pool (${pool.length} entries)`);
      return pool[index];
    }
    if (Array.isArray(value)) return value.map(walk);
    if (value !== null && typeof value === "object") {
      /** @type {Record<string, unknown>} */
      const out = {};
      for (const [key, member] of Object.entries(value)) out[key] = walk(member);
      return out;
    }
    return value;
  };
  return walk(tree);
}

/**
 * The catalog screen that a page shows: "catalog/" plus a screen name that
 * `lookup` knows; null for the document's own pages.
 * @template {ScreenLike} S
 * @param {unknown} page
 * @param {(name: string) => S | null | undefined} lookup the screen of a screen name
 * @returns {S | null}
 */
export function screenOf(page, lookup) {
  if (typeof page !== "string" || !page.startsWith(CATALOG_PREFIX)) return null;
  return lookup(page.slice(CATALOG_PREFIX.length)) ?? null;
}

/**
 * The catalog's lookups over an embedded catalog document: `{ pool, tree }`.
 * @param {{ pool: readonly unknown[], tree: unknown }} document
 */
export function createCatalog(document) {
  const resolved = resolvePool(document.pool, document.tree) ?? {};
  /** @type {Record<string, Screen>} */
  const screens = resolved.screens ?? {};
  /** @type {Record<string, MapRecord>} */
  const maps = resolved.maps ?? {};
  return {
    screens,
    maps,
    /**
     * The screen of a screen name, or null.
     * @param {string} name
     * @returns {Screen | null}
     */
    screen(name) {
      return typeof name === "string" && hasOwn(screens, name) ? screens[name] : null;
    },
    /**
     * The screen that a page name shows: "catalog/" plus a known screen name.
     * @param {unknown} page
     * @returns {Screen | null}
     */
    page(page) {
      return screenOf(page, (name) => this.screen(name));
    },
    /**
     * The map under an id's decimal text, or null.
     * @param {unknown} id
     * @returns {MapRecord | null}
     */
    map(id) {
      if (!Number.isInteger(id)) return null;
      const key = String(id);
      return hasOwn(maps, key) ? maps[key] : null;
    },
  };
}

/** @typedef {ReturnType<typeof createCatalog>} Catalog */

const WEAPON_DETAILS = /^weapon-info-([wi])(\d+)-\d+$/;
/** Items follow the weapons in the restriction bits. */
const FIRST_ITEM = 96;

/**
 * The weapon number of a weapon row's `details`: W for "weapon-info-wW-P",
 * 96 + I for "weapon-info-iI-P"; null for anything else.
 * @param {unknown} details
 * @returns {number | null}
 */
export function weaponNumber(details) {
  if (typeof details !== "string") return null;
  const match = WEAPON_DETAILS.exec(details);
  if (!match) return null;
  const n = Number(match[2]);
  return match[1] === "w" ? n : FIRST_ITEM + n;
}

/**
 * Whether weapon number n is restricted: bit (n mod 8) of element (n div 8)
 * of the mask. A missing mask or element restricts nothing.
 * @param {unknown} mask
 * @param {number | null} n
 */
export function weaponRestricted(mask, n) {
  if (n === null || !Array.isArray(mask)) return false;
  const element = mask[Math.floor(n / 8)];
  return typeof element === "number" && ((element >> n % 8) & 1) === 1;
}

const CURRENT_FLOOR_OPACITY = 127 / 128;
const OTHER_FLOOR_OPACITY = 32 / 128;

/**
 * The floors drawn for floor F, lowest first: every floor up to F, and from
 * a basement (F = 0) the ground floor above it as well. The current floor is
 * nearly opaque, the others faint.
 * @param {FloorPlan} plan
 * @param {number} floor
 * @returns {{ layer: number, file: string, opacity: number }[]}
 */
export function floorLayers(plan, floor) {
  const layers = Array.isArray(plan.layers) ? plan.layers : [];
  /** @type {{ layer: number, file: string, opacity: number }[]} */
  const shown = [];
  layers.forEach((file, m) => {
    if (m > floor && !(m === 1 && floor === 0 && plan.basement === true)) return;
    shown.push({ layer: m, file, opacity: m === floor ? CURRENT_FLOOR_OPACITY : OTHER_FLOOR_OPACITY });
  });
  return shown;
}

/**
 * The floor's name: "LEVEL-1" for a basement, else "LEVEL", two blanks and
 * the floor counted from 1 above ground.
 * @param {FloorPlan} plan
 * @param {number} floor
 */
export function floorName(plan, floor) {
  if (plan.basement === true) return floor === 0 ? "LEVEL-1" : `LEVEL  ${floor}`;
  return `LEVEL  ${floor + 1}`;
}
