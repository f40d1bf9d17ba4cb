// The texts the page dispatcher derives from the state and its catalog
// screen: the description line with its "NOT IMPLEMENTED" line, and the title.
import assert from "node:assert/strict";
import { test } from "node:test";

import { catalogDescription, pageTitle } from "../../client/page_dispatcher.js";

const screen = (layout, rows, description = "Screen text.") => ({ layout, rows, description, visible: 7 });
const RULES = screen("rules", [{ description: "Deathmatch.", link: "maps-0" }, { description: "Team play.", link: "maps-1" }, { link: "maps-2" }]);
const state = (page, selected, extra = {}) => ({ page, revision: 1, selected, ...extra });

test("the description line of a catalog screen, and where it is not marked as not implemented", () => {
  const cases = [
    { what: "a plain rule row", state: state("catalog/rules", 0), screen: RULES, text: "Deathmatch.\nNOT IMPLEMENTED" },
    { what: "the rule that links to maps-1", state: state("catalog/rules", 1), screen: RULES, text: "Team play." },
    { what: "a row without its own text takes the screen's", state: state("catalog/rules", 2), screen: RULES, text: "Screen text.\nNOT IMPLEMENTED" },
    { what: "a selection past the rows takes the screen's", state: state("catalog/rules", 9), screen: RULES, text: "Screen text.\nNOT IMPLEMENTED" },
    { what: "weapon grids", state: state("catalog/weapons-0", 0), screen: screen("weapons", [{ description: "Pistol." }]), text: "Pistol." },
    { what: "weapon information", state: state("catalog/weapon-info-w3-0", 0), screen: screen("weapon-info", []), text: "Screen text." },
    { what: "an editable map option screen", state: state("catalog/options-0-1", 0, { map_option_editable: true }), screen: screen("map-options", [{ description: "Option." }]), text: "Option." },
    { what: "map_option_editable must be true itself", state: state("catalog/options-0-1", 0, { map_option_editable: 1 }), screen: screen("map-options", [{ description: "Option." }]), text: "Option.\nNOT IMPLEMENTED" },
    { what: "the maps of rule 1", state: state("catalog/maps-1", 0), screen: screen("maps", [{ description: "Harbour." }]), text: "Harbour." },
    { what: "the maps of another rule", state: state("catalog/maps-2", 0), screen: screen("maps", [{ description: "Harbour." }]), text: "Harbour.\nNOT IMPLEMENTED" },
    { what: "the action menu", state: state("catalog/actions", 1), screen: screen("actions", [{ description: "Edit." }, { description: "Add." }]), text: "Add." },
  ];
  for (const c of cases) assert.equal(catalogDescription(c.state, c.screen), c.text, c.what);
});

test("page titles: the catalog screen's own, else by page, unknown pages are rule settings", () => {
  const cases = [
    { page: "room", screen: null, title: "CREATE GAME" },
    { page: "rotation", screen: null, title: "RULES & MAPS" },
    { page: "common", screen: null, title: "COMMON SETTINGS" },
    { page: "tdm", screen: null, title: "RULE SETTINGS" },
    { page: "lobby-9", screen: null, title: "RULE SETTINGS" },
    { page: "catalog/weapons-0", screen: { title: "WEAPON RESTRICTIONS" }, title: "WEAPON RESTRICTIONS" },
    { page: "catalog/missing", screen: null, title: "RULE SETTINGS" },
  ];
  for (const { page, screen, title } of cases) {
    assert.equal(pageTitle(page, screen), title, page);
  }
});
