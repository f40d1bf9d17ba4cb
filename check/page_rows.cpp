// Which rows the document draws on each page: the game settings pages' rows as
// the document's pages lay them out, the rotation table's slots, and the
// catalog's screens read from the very catalog file the document carries.
#include "check/page_rows.h"

#include <memory>
#include <string_view>

#include "check/catalog_text.h"
#include "helper/catalog.h"
#include "helper/draft.h"
#include "helper/session_core.h"

namespace tessarin::check {

namespace {

using nlohmann::json;

PageRows numbered(std::initializer_list<const char*> labels) {
  PageRows rows;
  int row = 0;
  for (const char* label : labels) rows[row++] = label;
  return rows;
}

// The rule settings page, which the document also draws for a page it does
// not know.
const PageRows& settings_rows() {
  static const PageRows rows = numbered({"Common Settings", "Team Deathmatch", apply_label});
  return rows;
}

const PageRows* fixed_page(std::string_view page) {
  static const PageRows room =
      numbered({"Game Name", "Password Lock", "Conditions", "Comment", "Next"});
  static const PageRows tdm =
      numbered({"Round Time", "Number of Rounds", "Starting Number of Tickets", "Common Settings",
                apply_label});
  static const PageRows common = [] {
    PageRows rows;
    for (int row = 0; row <= helper::weapon_settings_row; ++row) rows[row] = "";
    return rows;
  }();
  static const PageRows rotation = [] {
    PageRows rows;
    for (int slot = 0; slot < static_cast<int>(helper::max_rotation); ++slot) rows[slot] = "";
    rows[helper::rotation_next_row] = "Next";
    return rows;
  }();
  if (page == "room") return &room;
  if (page == "settings") return &settings_rows();
  if (page == "tdm") return &tdm;
  if (page == "common") return &common;
  if (page == "rotation") return &rotation;
  return nullptr;
}

const json* catalog_screen(std::string_view page) {
  static const auto catalog = [] {
    auto read = helper::Catalog::parse(catalog_text);
    return read ? std::make_unique<helper::Catalog>(std::move(*read)) : nullptr;
  }();
  const auto name = helper::screen_name(page);
  return catalog && name ? catalog->screen(*name) : nullptr;
}

// The rows of the page shown, empty for a screen of the catalog without rows;
// none for a page the document does not know.
std::optional<PageRows> known_rows(std::string_view page) {
  if (const PageRows* rows = fixed_page(page)) return *rows;
  const json* screen = catalog_screen(page);
  if (screen == nullptr) return std::nullopt;
  PageRows rows;
  if (screen->contains("rows") && (*screen)["rows"].is_array()) {
    int row = 0;
    for (const auto& entry : (*screen)["rows"]) {
      rows[row++] = std::string(helper::row_text(entry, "label"));
    }
  }
  return rows;
}

}  // namespace

std::optional<PageRows> page_rows(const json& menu) {
  auto rows = known_rows(menu.value("page", std::string()));
  if (rows && rows->empty()) return std::nullopt;
  return rows;
}

std::optional<std::string> taken_row_label(const json& menu, const json& event) {
  if (menu.contains("editor") && menu["editor"].is_object()) return std::nullopt;
  if (menu.contains("details") && !menu["details"].is_null()) return std::nullopt;
  const std::string action = event.value("action", std::string());
  const json& row = action == "confirm"    ? menu.value("selected", json())
                    : action == "activate" ? event.value("index", json())
                                           : json();
  if (!row.is_number_integer()) return std::nullopt;
  const auto rows = known_rows(menu.value("page", std::string()));
  // A page the document does not know is drawn as the rule settings page.
  const PageRows& shown = rows ? *rows : settings_rows();
  const auto found = shown.find(row.get<int>());
  if (found == shown.end()) return std::nullopt;
  return found->second;
}

bool applies(const json& menu, const json& event) {
  return taken_row_label(menu, event) == std::optional<std::string>(apply_label);
}

}  // namespace tessarin::check
