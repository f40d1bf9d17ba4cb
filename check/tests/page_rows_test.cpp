// Which rows the checker counts on a page, and which steps it holds back as
// ones that would apply the settings to the game host.
#include "check/page_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using nlohmann::json;
using tessarin::check::applies;
using tessarin::check::page_rows;

// Builds the smallest menu these tests need. Fields in `over` are set last, so they add to the
// page and selected row or replace them.
json menu(const std::string& page, int selected, const json& over = json::object()) {
  json out = {{"page", page}, {"selected", selected}};
  // update() works on top-level keys: an "editor" object passed in `over` goes in whole.
  out.update(over);
  return out;
}

TEST(PageRows, CountsTheRowsThePageLaysOut) {
  const struct {
    const char* page;
    // nullopt expects page_rows to return nothing at all, which is a different result from an
    // empty list of rows.
    std::optional<std::size_t> rows;
  } cases[] = {
      {"room", 5},
      {"settings", 3},
      {"tdm", 5},
      {"common", 21},
      {"rotation", 16},  // fifteen slots and "Next"
      {"catalog/actions", 3},
      {"catalog/rules", 12},
      {"catalog/weapon-info-w1-0", std::nullopt},  // a screen without rows
      {"catalog/no-such-screen", std::nullopt},
      {"lobby", std::nullopt},
  };
  for (const auto& entry : cases) {
    const auto rows = page_rows(menu(entry.page, 0));
    // Presence is compared first because the size check dereferences entry.rows. A mismatch here
    // ends the test, leaving the later pages unchecked.
    ASSERT_EQ(rows.has_value(), entry.rows.has_value()) << entry.page;
    if (rows) {
      EXPECT_EQ(rows->size(), *entry.rows) << entry.page;
    }
  }
}

TEST(PageRows, HoldsBackEveryWayToTakeAnApplyRow) {
  const json editor = {{"field", 0}, {"text", ""},    {"start", 0},
                       {"end", 0},   {"revision", 1}, {"key", 0}};
  const struct {
    const char* name;
    // Row indexes count from zero and follow the row counts above: "settings" has 3 rows, so its
    // Apply is 2, and "tdm" has 5, so its Apply is 4. A change to a page's rows has to be carried
    // over here.
    json menu;
    // "confirm" acts on the menu's selected row, "activate" on its own index: with row 0 selected,
    // index 2 still applies.
    json event;
    bool applies;
  } cases[] = {
      {"confirm on the rule settings' Apply", menu("settings", 2), {{"action", "confirm"}}, true},
      {"confirm on the Team Deathmatch Apply", menu("tdm", 4), {{"action", "confirm"}}, true},
      {"a click on Apply while another row is selected",
       menu("settings", 0),
       {{"action", "activate"}, {"index", 2}},
       true},
      {"a click on another row while Apply is selected",
       menu("settings", 2),
       {{"action", "activate"}, {"index", 0}},
       false},
      {"a catalog screen's Apply row",
       menu("catalog/settings-0", 2),
       {{"action", "confirm"}},
       true},
      {"a page the document draws as the rule settings page",
       menu("lobby", 2),
       {{"action", "confirm"}},
       true},
      {"a value change beside Apply", menu("settings", 2), {{"action", "right"}}, false},
      {"Next on the first page", menu("room", 4), {{"action", "confirm"}}, false},
      {"the editor open over the page takes confirm",
       menu("settings", 2, {{"editor", editor}}),
       {{"action", "confirm"}},
       false},
      {"a tip open over the page takes confirm",
       menu("settings", 2, {{"details", "A tip"}}),
       {{"action", "confirm"}},
       false},
  };
  for (const auto& entry : cases) {
    // "lobby" must give true here although page_rows returns nothing for it. A failed case does
    // not stop the rest.
    EXPECT_EQ(applies(entry.menu, entry.event), entry.applies) << entry.name;
  }
}

}  // namespace
