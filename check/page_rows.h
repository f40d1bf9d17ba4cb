#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tessarin::check {

// The rows the document draws for a state's page, by row number, each with
// its label ("" where a row has none of its own, as the rotation's slots).
using PageRows = std::map<int, std::string>;

// The rows of the page a menu state shows: the fixed game settings pages, the
// rotation table, and every screen of the catalog the document carries. None
// for a page whose rows cannot be counted (a catalog screen without rows, or a
// page the document does not know).
std::optional<PageRows> page_rows(const nlohmann::json& menu);

// The label of the row an event would confirm or activate on `menu`; none when
// the event takes no row or an overlay (the editor, a tip) takes it.
std::optional<std::string> taken_row_label(const nlohmann::json& menu, const nlohmann::json& event);

// The label of the row that applies the settings to the game host.
inline constexpr const char* apply_label = "Apply";

// Whether `event` on `menu` would take a row that saves the settings and hands
// them to the game host. A page the document does not know is drawn as the rule
// settings page, so its Apply row counts there too.
bool applies(const nlohmann::json& menu, const nlohmann::json& event);

}  // namespace tessarin::check
