// The catalog screens of a session: the action menu over the rotation, the
// rule and map pickers with their options and preview, the weapon restriction
// grids, and the weapon information and map layout overlays.

#include <algorithm>
#include <charconv>

#include "helper/session.h"

namespace tessarin::helper {

using nlohmann::json;

namespace {

// The values are the row numbers of the action menu: action_choices() offers them as rows and
// actions_event() compares the chosen row with them.
enum Action { edit_game = 0, add_game = 1, delete_game = 2 };

// Only these rules have names in the rotation table; the others cannot be played.
constexpr int playable_rules[] = {0, 1};

// Matched against the row labels of the catalog, so it must equal the label there exactly.
constexpr std::string_view depot_option = "Depot Points";

// Reads "maps-1" as 1. The number must fill the rest of the link, so "maps-", "maps-1a" and a
// number too large for int all give nothing.
std::optional<int> rule_of_link(std::string_view link) {
  constexpr std::string_view prefix = "maps-";
  if (!link.starts_with(prefix)) return std::nullopt;
  int rule = 0;
  const auto digits = link.substr(prefix.size());
  const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rule);
  if (error != std::errc{} || at != digits.data() + digits.size()) return std::nullopt;
  return rule;
}

bool contains(const std::vector<int>& rows, int row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace

// What each page offers.

std::vector<int> Session::action_choices() const {
  if (stack_.empty()) return {};
  // The menu acts on the row selected in the page beneath it. That row may lie past the last game,
  // and then adding is the only action left to offer; a full rotation drops adding instead.
  const int owner = stack_.back().selected;
  const int games = static_cast<int>(rotation_.size());
  std::vector<int> offered;
  if (owner < games) offered.push_back(edit_game);
  if (games < static_cast<int>(max_rotation)) offered.push_back(add_game);
  if (owner < games) offered.push_back(delete_game);
  return offered;
}

// Returns row positions, not rule numbers; the two differ as soon as the catalog lists rules in
// another order or has other rows between them.
std::vector<int> Session::rule_choices() const {
  std::vector<int> offered;
  const auto& all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto rule = rule_of_link(row_text(all[i], "link"));
    if (rule && std::ranges::find(playable_rules, *rule) != std::end(playable_rules)) {
      offered.push_back(static_cast<int>(i));
    }
  }
  return offered;
}

std::vector<int> Session::option_choices() const {
  // The rotation keeps one option per game, depot points; the rule's standard
  // options are the other choice.
  std::vector<int> offered;
  const auto& all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Row 0 stands for the standard options whatever its label. With the depot label on row 3 the
    // result is {0, 3}, and picker_event() relies on the depot row coming second.
    if (i == 0 || row_text(all[i], "label") == depot_option) offered.push_back(static_cast<int>(i));
  }
  return offered;
}

// No value means that the page has no notion of choices, while an empty list means that it has but
// nothing can be chosen now.
std::optional<std::vector<int>> Session::choices() const {
  switch (kind()) {
    case Kind::actions:
      return action_choices();
    case Kind::rules:
      return rule_choices();
    case Kind::options:
      return option_choices();
    case Kind::maps: {
      std::vector<int> all(rows().size());
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
      return all;
    }
    default:
      return std::nullopt;
  }
}

bool Session::weapon_editable() const {
  return weapon_restriction_on();
}

// Searches the rows of the page shown, so the rules page must be open and edit_ set before the
// call. Falls back to the first row when nothing matches.
int Session::marked_rule_row() const {
  const auto& all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (edit_ && rule_of_link(row_text(all[i], "link")) == edit_->entry.rule) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

int Session::marked_map_row(const nlohmann::json& maps_screen) const {
  const auto& all = maps_screen["rows"];
  for (std::size_t i = 0; i < all.size(); ++i) {
    // A row without a mapId reads as -1 and so matches no ordinary map.
    if (edit_ && all[i].value("mapId", -1) == edit_->entry.map) return static_cast<int>(i);
  }
  return 0;
}

// The rotation entry being chosen.

void Session::start_edit(int slot, bool adding) {
  // The edit is built aside and stored before the rules page opens, because finding the marked row
  // needs edit_.
  EntryEdit edit;
  edit.slot = slot;
  edit.adding = adding;
  edit.table_scroll = stack_.empty() ? 0 : stack_.back().scroll;
  if (adding) {
    // The whole rotation is saved before the insertion, so abandon_edit() can put it back without
    // working out what shifted.
    edit.before = rotation_;
    // A new game starts as a copy of the one it follows.
    const RotationEntry entry =
        slot > 0 ? rotation_[static_cast<std::size_t>(slot - 1)] : RotationEntry{};
    rotation_.insert(rotation_.begin() + slot, entry);
    // The edited slot must be one of the seven rows shown.
    edit.table_scroll = std::clamp(edit.table_scroll, slot - 6, slot);
  }
  // Choices are made on this copy. The rotation sees them only in commit_edit(), so abandoning a
  // change to an existing game has nothing to undo.
  edit.entry = rotation_[static_cast<std::size_t>(slot)];
  edit_ = std::move(edit);
  go({"catalog/rules"});
  view_.selected = marked_rule_row();
}

// Needs an edit in progress. Only an added game altered the rotation.
void Session::abandon_edit() {
  if (edit_->adding) rotation_ = std::move(edit_->before);
  edit_.reset();
  const std::vector<int> order = enabled_rows();
  // Taking the added game out again can leave the selection on a row that is no longer enabled.
  if (!order.empty() && !contains(order, view_.selected)) view_.selected = order.front();
}

void Session::commit_edit() {
  // The edit is taken out and ended first, so the page changes below happen with no game being
  // chosen.
  const EntryEdit edit = std::move(*edit_);
  edit_.reset();
  rotation_[static_cast<std::size_t>(edit.slot)] = edit.entry;
  // Back to the rotation as it now stands, then on to the rule settings.
  while (!stack_.empty() && stack_.back().page != "rotation") stack_.pop_back();
  if (stack_.empty()) return go({"settings"});
  // The rotation becomes the current page again, with the committed slot selected and its scroll
  // set, before the settings open over it.
  view_ = std::move(stack_.back());
  stack_.pop_back();
  view_.selected = edit.slot;
  view_.scroll = edit.table_scroll;
  go({"settings"});
}

void Session::actions_event(const Event& event) {
  if (list_moves(event)) return;
  if (event.action != "confirm" && event.action != "activate") return;
  const auto action = chosen_row(event);
  if (!action || stack_.empty()) return;
  const int owner = stack_.back().selected;
  if (*action == edit_game) start_edit(owner, false);
  if (*action == add_game) {
    // A new game goes right after the selected one. With 3 games, row 0 inserts at 1, while row 3,
    // past the last game, gives min(4, 3) = 3 and appends.
    start_edit(std::min(owner + 1, static_cast<int>(rotation_.size())), true);
  }
  if (*action == delete_game) {
    // Erasing needs owner to be an existing game, which is why action_choices() offers deletion
    // only below the game count.
    rotation_.erase(rotation_.begin() + owner);
    back();
    // Follows back(), as the selection to correct is that of the rotation and not of the menu.
    // Deleting the last game would otherwise leave it too far down.
    view_.selected = std::min(owner, rotation_last_slot());
    keep_in_view();
  }
}

void Session::picker_event(const Event& event) {
  const std::string& action = event.action;
  const auto& all = rows();
  const int count = static_cast<int>(all.size());
  // An empty page can only be left. Returning here also keeps the wheel below from dividing by
  // zero.
  if (count == 0) {
    if (action == "back") back();
    return;
  }
  if (action == "up" || action == "down") {
    // The wheel loops; the reply says where it came from so it can slide.
    const int direction = action == "up" ? -1 : 1;
    previous_selection_ = view_.selected;
    selection_direction_ = direction;
    // The second addition handles the negative remainder: with 5 rows, up from row 0 gives (-1 +
    // 5) % 5 = 4.
    view_.selected = ((view_.selected + direction) % count + count) % count;
    selection_epoch_ = clock_();
    return;
  }
  // Any existing row can be selected, even one that cannot be chosen; that is tested only on
  // confirm or activate.
  if (action == "select") {
    if (event.index >= 0 && event.index < count) select(event.index);
    return;
  }
  if (action == "back") return back();
  if (action == "details") {
    if (kind() == Kind::maps) open_overlay(all[static_cast<std::size_t>(view_.selected)]);
    return;
  }
  if (action != "confirm" && action != "activate") return;
  const int row = action == "activate" ? event.index : view_.selected;
  // An activate carries its own index, so the range is checked before the row is used. Rules and
  // maps always have a list of choices, so the dereference holds on these two pages.
  if (row < 0 || row >= count || !contains(*choices(), row)) return;
  select(row);
  const auto& chosen = all[static_cast<std::size_t>(row)];
  const std::string_view link = row_text(chosen, "link");
  const nlohmann::json* next = catalog_->screen(link);
  // A link without a screen stops here, before the edit takes over the rule or map.
  if (next == nullptr) return;
  // The kind is tested before go(), while the picker is still the current page.
  if (kind() == Kind::rules) {
    edit_->entry.rule = rule_of_link(link).value_or(edit_->entry.rule);
    go({"catalog/" + std::string(link)});
    view_.selected = marked_map_row(*next);
    return;
  }
  // A row without a mapId keeps the map chosen before.
  edit_->entry.map = chosen.value("mapId", edit_->entry.map);
  const bool options = row_text(*next, "layout") == "map-options";
  go({"catalog/" + std::string(link)});
  if (options) {
    const auto offered = option_choices();
    // Read after go(), since option_choices() looks at the rows of the options page now open. The
    // depot row is the second one offered; without it the selection falls back to row 0.
    view_.selected = edit_->entry.drebin && offered.size() > 1 ? offered[1] : 0;
  } else {
    view_.selected = 1;  // the preview's "Next"
  }
}

void Session::options_event(const Event& event) {
  if (list_moves(event)) return;
  if (event.action != "confirm" && event.action != "activate") return;
  const auto row = chosen_row(event);
  if (!row) return;
  // The preview link comes from row 0 whichever option was chosen.
  const std::string_view preview = row_text(rows()[0], "link");
  if (catalog_->screen(preview) == nullptr) return;
  // Stored only once the preview is known to exist. Any row without the depot label means the
  // standard options.
  edit_->entry.drebin = row_text(rows()[static_cast<std::size_t>(*row)], "label") == depot_option;
  go({"catalog/" + std::string(preview), 1, 0});
}

void Session::preview_event(const Event& event) {
  if (list_moves(event)) return;
  if (event.action != "confirm" && event.action != "activate") return;
  // When nothing was chosen the result equals neither 0 nor 1, so neither branch below runs.
  const auto row = chosen_row(event);
  // The game line goes back to change its options; "Next" keeps the game.
  if (row == 0) back();
  if (row == 1) commit_edit();
}

// Weapon restrictions.

void Session::open_weapons() {
  // The depot weapons matter only when a game of the rotation uses depot points.
  const bool depot = std::ranges::any_of(rotation_, [](const auto& game) { return game.drebin; });
  go({depot ? "catalog/weapons-dp-0" : "catalog/weapons-0"});
}

// Locks or frees the weapons listed on the page shown; those on other tabs keep their bits. Needs
// draft_.common to be set.
void Session::set_weapons(bool locked) {
  auto& mask = draft_.common->weapon_mask;
  // A shorter mask is filled up with zero bytes, which restrict nothing.
  mask.resize(weapon_mask_size, 0);
  for (const auto& row : rows()) {
    const auto number = weapon_number(row);
    // Bit 0 is the restriction switch, not a weapon.
    if (!number || *number < 1 || *number >= static_cast<int>(weapon_mask_size * 8)) continue;
    // Eight weapons share a byte: number 13 is in byte 1 at bit 5, so its mask value is 32.
    auto& byte = mask[static_cast<std::size_t>(*number / 8)];
    const auto bit = static_cast<std::uint8_t>(1u << (*number % 8));
    byte = static_cast<std::uint8_t>(locked ? byte | bit : byte & ~bit);
  }
}

// Serves both the map picker and the weapon grids. A row whose details name no screen leaves the
// page as it is.
void Session::open_overlay(const nlohmann::json& row) {
  const std::string_view details = row_text(row, "details");
  if (details.empty() || catalog_->screen(details) == nullptr) return;
  go({"catalog/" + std::string(details)});
}

void Session::weapons_event(const Event& event) {
  const std::string& action = event.action;
  const auto& all = rows();
  const std::vector<int> order = enabled_rows();
  if (action == "left" || action == "right" || action == "up" || action == "down") {
    const int step = action == "left" ? -1 : action == "right" ? 1 : action == "up" ? -5 : 5;
    const bool across = step == -1 || step == 1;
    // Walks on until it meets an enabled row: down from row 7 tries 12, then 17. Left from row 5
    // reaches row 4, which is on another line, and stops. If none is found the selection stays.
    for (int row = view_.selected + step; row >= 0 && row < static_cast<int>(all.size());
         row += step) {
      // Left and right stay on one line of five.
      if (across && row / 5 != view_.selected / 5) break;
      if (contains(order, row)) return select(row);
    }
    return;
  }
  if (action == "previous-tab" || action == "next-tab") {
    const json tabs = screen()->value("tabs", nlohmann::json::array());
    const auto count = static_cast<int>(tabs.size());
    int at = 0;
    for (int i = 0; i < count; ++i) {
      if (tabs[static_cast<std::size_t>(i)] == std::string(*screen_name(view_.page))) at = i;
    }
    if (count == 0) return;
    // The tabs loop: with 4 of them, previous from the first gives (-1 + 4) % 4 = 3. The empty
    // list has to be ruled out first because of the division.
    const int next = ((at + (action == "next-tab" ? 1 : -1)) % count + count) % count;
    const auto& name = tabs[static_cast<std::size_t>(next)];
    if (name.is_string() && catalog_->screen(name.get<std::string>()) != nullptr) {
      replace({"catalog/" + name.get<std::string>()});
    }
    return;
  }
  if (action == "details") {
    if (view_.selected >= 0 && view_.selected < static_cast<int>(all.size())) {
      open_overlay(all[static_cast<std::size_t>(view_.selected)]);
    }
    return;
  }
  // Comes after the arrow keys, which need the grid's own geometry and must not be taken as list
  // moves.
  if (list_moves(event)) return;
  if (action != "confirm" && action != "activate") return;
  const auto row = chosen_row(event);
  if (!row) return;
  const auto& chosen = all[static_cast<std::size_t>(*row)];
  // While restrictions cannot be edited, confirming a weapon shows its information instead of
  // toggling it.
  if (!weapon_editable()) return open_overlay(chosen);
  // The first two rows act on the whole page: row 0 frees its weapons and row 1 locks them.
  if (*row < 2) return set_weapons(*row == 1);
  const auto number = weapon_number(chosen);
  // The lower bound keeps the restriction switch in bit 0 from being toggled as a weapon.
  if (!number || *number < 1 || *number >= static_cast<int>(weapon_mask_size * 8)) return;
  auto& byte = draft_.common->weapon_mask[static_cast<std::size_t>(*number / 8)];
  // Toggles one bit and leaves its seven neighbours alone: number 10 flips bit 2 of byte 1, which
  // is the value 4.
  byte = static_cast<std::uint8_t>(byte ^ (1u << (*number % 8)));
}

// Overlays whose tabs are pages of one weapon or floors of one map.
void Session::tabs_event(const Event& event) {
  const std::string& action = event.action;
  if (action == "back" || action == "confirm") return back();
  int direction = 0;
  if (action == "previous-tab" || action == "left") direction = -1;
  if (action == "next-tab" || action == "right") direction = 1;
  if (direction == 0) return;
  const json tabs = screen()->value("tabs", nlohmann::json::array());
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    // If the page shown is not among its own tabs, the loop ends and nothing happens.
    if (tabs[i] != std::string(*screen_name(view_.page))) continue;
    // The first and last tab are ends, not a loop.
    const auto next = static_cast<std::ptrdiff_t>(i) + direction;
    // The position is signed so that going left from tab 0 gives -1, which this test catches, and
    // not a huge unsigned number.
    if (next < 0 || next >= static_cast<std::ptrdiff_t>(tabs.size())) return;
    const auto& name = tabs[static_cast<std::size_t>(next)];
    if (name.is_string() && catalog_->screen(name.get<std::string>()) != nullptr) {
      replace({"catalog/" + name.get<std::string>()});
    }
    return;
  }
}

// Read-only catalog screens: links lead on, back returns.
void Session::list_event(const Event& event) {
  if (list_moves(event)) return;
  if (event.action != "confirm" && event.action != "activate") return;
  const auto row = chosen_row(event);
  if (!row) return;
  const std::string_view link = row_text(rows()[static_cast<std::size_t>(*row)], "link");
  // A row whose link names no screen does nothing when confirmed.
  if (catalog_->screen(link) != nullptr) go({"catalog/" + std::string(link)});
}

}  // namespace tessarin::helper
