// The catalog document as generated: its string pool, the screen families
// that the session helper counts rows in, the links between screens, and
// the pictures it names.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const raw = JSON.parse(readFileSync(path.join(uiDir, "render/data/catalog.json"), "utf8"));
const REFERENCE = /^@[0-9]+$/;

/** Resolves the tree the way the document does: one walk, entries not walked again. */
function resolve(pool, value) {
  if (typeof value === "string") return REFERENCE.test(value) ? pool[Number(value.slice(1))] : value;
  if (Array.isArray(value)) return value.map((member) => resolve(pool, member));
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([name, member]) => [name, resolve(pool, member)]));
  }
  return value;
}

/** Every string anywhere inside a value, with its path. */
function* strings(value, where = "") {
  if (typeof value === "string") yield [where, value];
  else if (Array.isArray(value)) for (const [i, member] of value.entries()) yield* strings(member, `${where}[${i}]`);
  else if (value && typeof value === "object") for (const [name, member] of Object.entries(value)) yield* strings(member, `${where}.${name}`);
}

const catalog = resolve(raw.pool, raw.tree);
const { maps, screens } = catalog;
const screenNames = Object.keys(screens);
const RULE_NUMBERS = [0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 15, 16];
const MAP_IDS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22];

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const sizes = new Map();
/** [width, height] of a picture under ui/game/, from its IHDR chunk. */
function pictureSize(file) {
  if (!sizes.has(file)) {
    const full = path.join(uiDir, "game", file);
    assert.ok(existsSync(full), `${file} exists`);
    const bytes = readFileSync(full);
    assert.ok(bytes.subarray(0, 8).equals(PNG_SIGNATURE), `${file} is a PNG`);
    sizes.set(file, [bytes.readUInt32BE(16), bytes.readUInt32BE(20)]);
  }
  return sizes.get(file);
}

const family = (pattern) => screenNames.filter((name) => pattern.test(name));
const weaponNumber = (details) => {
  const match = /^weapon-info-([wi])(\d+)-\d+$/.exec(details ?? "");
  if (!match) return null;
  return match[1] === "w" ? Number(match[2]) : 96 + Number(match[2]);
};

test("the pool is well formed: every reference resolves and no entry holds one", () => {
  assert.ok(Array.isArray(raw.pool));
  const used = new Set();
  for (const [where, text] of strings(raw.tree)) {
    if (!REFERENCE.test(text)) continue;
    const index = Number(text.slice(1));
    assert.ok(index < raw.pool.length, `${where} names pool entry ${index} of ${raw.pool.length}`);
    used.add(index);
  }
  for (const [i, entry] of raw.pool.entries()) {
    for (const [where, text] of strings(entry)) assert.doesNotMatch(text, REFERENCE, `pool[${i}]${where}`);
    assert.ok(used.has(i), `pool entry ${i} is used`);
    assert.ok(typeof entry === "string" || typeof entry === "object", `pool entry ${i} is a string, array or object`);
  }
  // After resolution no text may still read as a reference.
  for (const [where, text] of strings(catalog)) assert.doesNotMatch(text, REFERENCE, where);
  assert.deepEqual(Object.keys(catalog).sort(), ["maps", "screens", "source"]);
});

test("maps: the twenty ids, three-line descriptions, and only maps 1 to 15 with pictures", () => {
  assert.deepEqual(Object.keys(maps).map(Number).sort((a, b) => a - b), MAP_IDS);
  for (const [key, map] of Object.entries(maps)) {
    assert.equal(map.id, Number(key));
    assert.equal(typeof map.name, "string");
    assert.ok(map.name.length > 0);
    assert.equal(map.description.split("\n").length, 3, `map ${key} description`);
    const full = map.id <= 15;
    assert.deepEqual(["dimensions", "preview", "floorplan"].map((m) => m in map), [full, full, full], `map ${key} members`);
    if (!full) continue;
    assert.equal(map.dimensions.length, 3);
    for (const d of map.dimensions) assert.match(d, /^\d{3}$/);
    const { file, x, y, width, height } = map.preview;
    assert.match(file, /^map-11[3-9]\.png$/);
    assert.deepEqual([width, height], [288, 152]);
    const [w, h] = pictureSize(file);
    assert.ok(x >= 0 && y >= 0 && x + width <= w && y + height <= h, `map ${key} preview crop inside ${file}`);
  }
  const names = Object.values(maps).map((map) => map.name);
  assert.equal(new Set(names).size, names.length, "map names are distinct");
});

test("floor plans: layers and grid exist at one size, the initial floor is a layer", () => {
  for (const map of Object.values(maps).filter((m) => m.floorplan)) {
    const plan = map.floorplan;
    assert.ok(plan.layers.length >= 1);
    assert.equal(typeof plan.basement, "boolean");
    if (plan.basement) assert.ok(plan.layers.length >= 2, `map ${map.id}: a basement needs a floor above it`);
    assert.ok(Number.isInteger(plan.initial) && plan.initial >= 0 && plan.initial < plan.layers.length);
    for (const file of [...plan.layers, plan.grid]) {
      assert.match(file, /^floor-\d{3}\.png$/);
      assert.deepEqual(pictureSize(file), [512, 440], file);
    }
    assert.equal(new Set([...plan.layers, plan.grid]).size, plan.layers.length + 1, `map ${map.id} files are distinct`);
  }
});

test("every screen has the common members and well-formed rows", () => {
  const TITLES = new Set(["RULE SETTINGS", "RULES & MAPS", "WEAPON RESTRICTIONS", "COMMON SETTINGS"]);
  const LAYOUTS = new Set(["rules", "maps", "map-options", "preview", "settings", "rule", "common", "actions", "weapons", "weapon-info", "map-layout"]);
  for (const [name, screen] of Object.entries(screens)) {
    assert.ok(TITLES.has(screen.title), `${name} title`);
    assert.ok(LAYOUTS.has(screen.layout), `${name} layout`);
    for (const member of ["heading", "description", "source"]) assert.equal(typeof screen[member], "string", `${name}.${member}`);
    assert.ok(Array.isArray(screen.rows) && Number.isInteger(screen.visible), name);
    for (const [i, row] of screen.rows.entries()) {
      const where = `${name} row ${i}`;
      assert.equal(typeof row.label, "string", where);
      assert.equal(typeof row.description, "string", where);
      assert.ok(row.kind === "link" || row.kind === "field", where);
      assert.equal(typeof row.link === "string", row.kind === "link", `${where}: a link row names its screen, a field none`);
      if ("value" in row) assert.equal(typeof row.value, "string", where);
    }
  }
});

test("every link and details names a screen that exists, and every map id used exists", () => {
  for (const [name, screen] of Object.entries(screens)) {
    for (const target of [...screen.rows.flatMap((row) => [row.link, row.details]), ...(screen.tabs ?? [])]) {
      if (target !== undefined) assert.ok(target in screens, `${name} names ${target}`);
    }
    for (const id of [screen.mapId, ...screen.rows.map((row) => row.mapId)]) {
      if (id !== undefined) assert.ok(String(id) in maps, `${name} names map ${id}`);
    }
  }
});

test("screen families: counts, layouts, visible rows and row counts", () => {
  const cases = [
    { pattern: /^rules$/, count: 1, layout: "rules", visible: 7, rows: [12] },
    { pattern: /^maps-\d+$/, count: 12, layout: "maps", visible: 7, rows: [15, 20] },
    { pattern: /^options-\d+-\d+$/, count: 185, layout: "map-options", visible: 4, rows: [1, 2, 3, 5] },
    { pattern: /^preview-\d+-\d+$/, count: 185, layout: "preview", visible: 7, rows: [2] },
    { pattern: /^settings-\d+$/, count: 12, layout: "settings", visible: 7, rows: [3] },
    { pattern: /^rule-\d+$/, count: 12, layout: "rule", visible: 7, rows: [1, 2, 3] },
    { pattern: /^common-readonly$/, count: 1, layout: "common", visible: 9, rows: [21] },
    { pattern: /^actions$/, count: 1, layout: "actions", visible: 7, rows: [3] },
    { pattern: /^weapons-(dp-)?[0-4]$/, count: 10, layout: "weapons", visible: 20 },
    { pattern: /^weapon-info-[wi]\d+-\d+$/, layout: "weapon-info", visible: 7, rows: [0] },
    { pattern: /^layout-\d+-\d+$/, layout: "map-layout", visible: 7, rows: [0] },
  ];
  let covered = 0;
  for (const c of cases) {
    const names = family(c.pattern);
    covered += names.length;
    if (c.count !== undefined) assert.equal(names.length, c.count, `${c.pattern} count`);
    for (const name of names) {
      assert.equal(screens[name].layout, c.layout, name);
      assert.equal(screens[name].visible, c.visible, name);
      if (c.rows) assert.ok(c.rows.includes(screens[name].rows.length), `${name} has ${screens[name].rows.length} rows`);
    }
  }
  assert.equal(covered, screenNames.length, "every screen belongs to a family");
  // Two weapon-info screens are item pages; the layouts are one per floor.
  assert.equal(family(/^weapon-info-i/).length, 2);
  const floors = Object.values(maps).reduce((n, map) => n + (map.floorplan?.layers.length ?? 0), 0);
  assert.equal(family(/^layout-/).length, floors);
});

test("the rule list, the map lists and the screens of each listed map", () => {
  assert.deepEqual(screens.rules.rows.map((row) => row.link), RULE_NUMBERS.map((n) => `maps-${n}`));
  assert.deepEqual(screens.rules.rows.slice(0, 2).map((row) => row.label), ["Deathmatch", "Team Deathmatch"]);
  let listed = 0;
  for (const n of RULE_NUMBERS) {
    const rule = screens.rules.rows[RULE_NUMBERS.indexOf(n)].label;
    const list = screens[`maps-${n}`];
    assert.equal(list.rule, rule);
    for (const row of list.rows) {
      listed++;
      const m = row.mapId;
      assert.ok([`options-${n}-${m}`, `preview-${n}-${m}`].includes(row.link), `maps-${n} row ${row.label} links ${row.link}`);
      assert.equal(row.label, maps[m].name);
      if (row.details !== undefined) {
        assert.match(row.details, new RegExp(`^layout-${m}-\\d+$`));
        assert.equal(screens[row.details].floor, maps[m].floorplan.initial, `${row.details} is the map's first floor`);
      }
      const options = screens[`options-${n}-${m}`];
      const preview = screens[`preview-${n}-${m}`];
      for (const s of [options, preview]) assert.deepEqual([s.rule, s.mapId], [rule, m]);
      assert.deepEqual(options.rows.map((r) => r.kind), ["link", ...Array(options.rows.length - 1).fill("field")]);
      assert.deepEqual(preview.rows.map((r) => [r.label, r.kind]), [[`01    ${rule}`, "link"], ["Next", "link"]]);
      assert.equal(preview.rows[0].value, maps[m].name);
    }
    const ids = list.rows.map((row) => row.mapId);
    assert.equal(new Set(ids).size, ids.length, `maps-${n} lists a map once`);
  }
  assert.equal(listed, family(/^options-/).length, "one options and one preview screen per listed map");
  assert.ok(screens["maps-1"].rows.filter((row) => row.details).length > screens["maps-1"].rows.length / 2, "most map rows have details");
});

test("settings, rule, common and action screens", () => {
  for (const n of RULE_NUMBERS) {
    const rows = screens[`settings-${n}`].rows;
    assert.deepEqual(rows.map((r) => [r.label, r.kind, r.link]), [
      ["Common Settings", "link", "common-readonly"],
      [screens.rules.rows[RULE_NUMBERS.indexOf(n)].label, "link", `rule-${n}`],
      ["Apply", "field", undefined],
    ]);
    for (const row of screens[`rule-${n}`].rows) {
      assert.equal(row.kind, "field");
      assert.ok(row.limits && typeof row.limits === "object", `rule-${n} ${row.label} limits`);
    }
  }
  assert.equal(screens["rule-0"].heading, "Deathmatch");
  assert.deepEqual(screens["rule-0"].rows.map((r) => [r.label, r.limits.min, r.limits.max]), [
    ["Round Time", 2, 99], ["Number of Rounds", 1, 20], ["Starting Number of Tickets", 1, 99],
  ]);
  assert.equal(screens["rule-0"].rows[0].limits.unit, "min.");
  const common = screens["common-readonly"].rows;
  assert.deepEqual(common.map((r) => r.kind), [...Array(20).fill("field"), "link"]);
  assert.equal(common[20].link, "weapons-0");
  assert.deepEqual(screens.actions.rows.map((r) => [r.label, r.kind, r.link]), [
    ["Edit Game", "link", "rules"], ["Add Game", "field", undefined], ["Delete Game", "field", undefined],
  ]);
});

test("weapon grids: headings, tabs, lock rows, and a picture and a weapon number per weapon", () => {
  const HEADINGS = ["PRIMARY", "SECONDARY", "SUPPORT", "CUSTOM WEAPON", "ITEMS"];
  for (const prefix of ["weapons-", "weapons-dp-"]) {
    const tabs = HEADINGS.map((_, n) => `${prefix}${n}`);
    for (const [n, name] of tabs.entries()) {
      const screen = screens[name];
      assert.equal(screen.heading, HEADINGS[n]);
      assert.deepEqual(screen.tabs, tabs);
      assert.deepEqual(screen.rows.slice(0, 2).map((r) => [r.label, r.kind]), [["All Unlock", "field"], ["All Lock", "field"]]);
      const numbers = new Set();
      for (const row of screen.rows.slice(2)) {
        const where = `${name} ${row.label}`;
        assert.equal(row.kind, "link", where);
        assert.match(row.details, /^weapon-info-[wi]\d+-0$/, where);
        const number = weaponNumber(row.details);
        // Bit 0 of the mask is the restriction switch itself; the mask has 16 elements.
        assert.ok(number >= 1 && number < 128, `${where} weapon number ${number}`);
        assert.ok(!numbers.has(number), `${where} weapon number ${number} once per grid`);
        numbers.add(number);
        assert.equal(screens[row.details].heading, row.label, where);
        const { file, x, y, width, height } = row.icon;
        assert.match(file, /^weapon-\d{3}\.png$/);
        const [w, h] = pictureSize(file);
        assert.ok(width > 0 && height > 0 && x >= 0 && y >= 0 && x + width <= w && y + height <= h, `${where} icon crop`);
      }
    }
  }
  assert.ok(HEADINGS.some((_, n) => screens[`weapons-${n}`].rows.length === 2), "a grid with only the two lock rows");
  assert.ok(Object.values(screens).some((s) => s.layout === "weapons" && s.rows.length > 20), "a grid that scrolls");
});

test("weapon information pages: tabs, page numbers, bodies and grades", () => {
  const GRADE = /^(S|[A-E]|-|)$/;
  const reached = new Set(Object.values(screens).flatMap((s) => s.rows.map((r) => r.details)).filter(Boolean));
  for (const name of family(/^weapon-info-/)) {
    const screen = screens[name];
    const [, weapon, page] = /^(weapon-info-[wi]\d+)-(\d+)$/.exec(name);
    assert.ok(screen.tabs.length >= 1 && screen.tabs.length <= 3, `${name} has 1 to 3 pages`);
    assert.deepEqual(screen.tabs, screen.tabs.map((_, p) => `${weapon}-${p}`), name);
    assert.equal(screen.page, Number(page), name);
    assert.equal(screen.boundedTabs, true);
    assert.equal(typeof screen.body, "string");
    assert.ok(reached.has(`${weapon}-0`), `${weapon} is opened from a grid`);
    if (screen.grades !== undefined) {
      assert.equal(screen.grades.length, 6, name);
      for (const g of screen.grades) assert.match(g, GRADE, name);
    }
    assert.equal(screen.heading, screens[screen.tabs[0]].heading, `${name} pages share the weapon name`);
  }
});

test("map layouts: one screen per floor, with the floor's index and its siblings as tabs", () => {
  for (const map of Object.values(maps).filter((m) => m.floorplan)) {
    const names = map.floorplan.layers.map((_, f) => `layout-${map.id}-${f}`);
    for (const [f, name] of names.entries()) {
      assert.deepEqual([screens[name].mapId, screens[name].floor, screens[name].boundedTabs], [map.id, f, true], name);
      assert.deepEqual(screens[name].tabs, names, name);
    }
  }
});
