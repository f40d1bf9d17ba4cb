/*
 * Keeps track of the page shown, the pages stacked beneath it, and the selected row and scroll
 * position on each. Events arrive through list_moves and chosen_row, which test a row against
 * enabled_rows before select makes it the selection. go and back swap the view and then call
 * page_changed, which drops what belonged to the old page and repairs the selection and scroll.
 * Nearly every decision rests on kind(), so a new page kind has to be considered in each switch
 * over it. The clock and the catalog must be set before the first event, since these methods call
 * them unchecked.
 */
#include "helper/session_core.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace tessarin::helper {

namespace {

constexpr std::int64_t error_shown_ms = 5000;

// Only these rules have names in the rotation table; the others cannot be played.
constexpr int playable_rules[] = {0, 1};

}  // namespace

// The number is not checked against playable_rules here; rule_choices does that. "maps-1" gives 1,
// while "maps-" and "rules-1" give nothing.
std::optional<int> rule_of_link(std::string_view link) {
  constexpr std::string_view prefix = "maps-";
  if (!link.starts_with(prefix)) return std::nullopt;
  int rule = 0;
  const auto digits = link.substr(prefix.size());
  const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rule);
  // from_chars reports success when it stops at the first character that is no digit, so the end
  // position is compared too: "maps-1b" would otherwise count as rule 1. Missing digits and
  // numbers too large for an int arrive as an error.
  if (error != std::errc{} || at != digits.data() + digits.size()) return std::nullopt;
  return rule;
}

bool is_switch_row(int row) {
  return row == 4 || row == 5 || (row >= 9 && row <= 12);
}

bool contains(const std::vector<int>& rows, int row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// This is wall-clock time, so a later reading can be smaller if the system time is set back.
std::int64_t system_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SessionCore::set_error(std::string text) {
  error = std::move(text);
  // A new error replaces the old one and starts its own time: set at 1000, it runs until 6000.
  // save_error has no such limit and is cleared by page_changed.
  error_until = clock() + error_shown_ms;
}

PageKind SessionCore::kind() const {
  const std::string& page = view.page;
  if (page == "room") return PageKind::room;
  if (page == "rotation") return PageKind::rotation;
  if (page == "tdm") return PageKind::tdm;
  if (page == "common") return PageKind::common;
  const nlohmann::json* current = screen();
  // A page that is neither named above nor backed by a catalog screen counts as settings, so a
  // wrong catalog name ends up here instead of failing.
  if (current == nullptr) return PageKind::settings;
  const std::string_view layout = row_text(*current, "layout");
  if (layout == "actions") return PageKind::actions;
  if (layout == "rules") return PageKind::rules;
  if (layout == "maps") return PageKind::maps;
  if (layout == "map-options") return PageKind::options;
  if (layout == "preview") return PageKind::preview;
  if (layout == "weapons") return PageKind::weapons;
  if (layout == "weapon-info") return PageKind::weapon_info;
  if (layout == "map-layout") return PageKind::map_layout;
  return PageKind::catalog_list;
}

const nlohmann::json* SessionCore::screen() const {
  const auto name = screen_name(view.page);
  return name ? catalog->screen(*name) : nullptr;
}

// Pages without a screen get a shared empty array, so callers can loop without a check. The const
// operator[] cannot add a missing key, so a screen that reaches this must have "rows".
const nlohmann::json& SessionCore::rows() const {
  static const nlohmann::json none = nlohmann::json::array();
  const nlohmann::json* current = screen();
  return current != nullptr ? (*current)["rows"] : none;
}

void SessionCore::go(View next, bool push) {
  // The old view must be stored before it is overwritten; its selection and scroll are what back()
  // restores.
  if (push) stack.push_back(std::move(view));
  view = std::move(next);
  page_changed();
}

void SessionCore::replace(View next) {
  go(std::move(next), false);
}

// The stored view may no longer fit, for example after a game was deleted, so page_changed checks
// it again. left_pickers runs last and sees the page returned to. The page being left is not
// examined: going back from settings to the rotation table calls it as well.
void SessionCore::back() {
  if (stack.empty()) return;
  view = std::move(stack.back());
  stack.pop_back();
  page_changed();
  const PageKind now = kind();
  const bool picking = now == PageKind::rules || now == PageKind::maps ||
                       now == PageKind::options || now == PageKind::preview ||
                       now == PageKind::map_layout;
  if (left_pickers && !picking) left_pickers();
}

void SessionCore::page_changed() {
  ++generation;
  save_error.clear();  // the operator has moved on
  epoch = clock();
  selection_epoch.reset();
  previous_selection.reset();
  selection_direction = 0;
  details.reset();
  const std::vector<int> order = enabled_rows();
  // A view opened with row 0 may name a row that is not enabled. On the common page the selection
  // then moves to row 1 if common settings exist. With no enabled rows it stays as it is.
  if (!order.empty() && std::find(order.begin(), order.end(), view.selected) == order.end()) {
    view.selected = order.front();
  }
  keep_in_view();
}

// Does not check that the row is enabled; callers do that first. Selecting the current row again
// leaves selection_epoch and the scroll alone.
void SessionCore::select(int row) {
  if (row == view.selected) return;
  view.selected = row;
  selection_epoch = clock();
  previous_selection.reset();
  selection_direction = 0;
  keep_in_view();
}

// Steps through positions in the list, not row numbers: on the common page, down from row 5 lands
// on row 9. The ends do not wrap, and a selection outside the list goes to the first entry
// whichever the direction.
void SessionCore::move_selection(const std::vector<int>& order, int direction) {
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), view.selected);
  if (at == order.end()) return select(order.front());
  const auto position = static_cast<int>(at - order.begin()) + direction;
  select(
      order[static_cast<std::size_t>(std::clamp(position, 0, static_cast<int>(order.size()) - 1))]);
}

void SessionCore::keep_in_view() {
  int visible = 0;
  int largest = 0;
  switch (kind()) {
    case PageKind::common:
      visible = 9;
      // Rows 0 to 20 make 21, and 21 less the 9 visible leaves 12 as the last scroll position.
      largest = 12;
      break;
    case PageKind::rotation:
      visible = 7;
      largest = std::max(0, std::min(static_cast<int>(max_rotation), rotation_last_slot() + 1) - 7);
      // The "Next" row lies outside the scrolled slots, so selecting it must not drag the table
      // along.
      if (view.selected > rotation_last_slot()) {
        view.scroll = std::clamp(view.scroll, 0, largest);
        return;
      }
      break;
    case PageKind::options:
    case PageKind::catalog_list: {
      // kind() gives these two kinds only when screen() is not null, so the dereference holds. At
      // least one visible row is needed, or the selected row would be scrolled past.
      visible = std::max(1, (*screen()).value("visible", 7));
      largest = std::max(0, static_cast<int>(rows().size()) - visible);
      break;
    }
    case PageKind::weapons: {
      // Five to a line, four lines shown; the first row shown starts a line.
      const int lines = (static_cast<int>(rows().size()) + 4) / 5;
      const int line = view.selected / 5;
      int first = view.scroll / 5;
      if (line < first) first = line;
      if (line >= first + 4) first = line - 3;
      view.scroll = std::clamp(first, 0, std::max(0, lines - 4)) * 5;
      return;
    }
    default:
      view.scroll = 0;
      return;
  }
  if (view.selected < view.scroll) view.scroll = view.selected;
  if (view.selected >= view.scroll + visible) view.scroll = view.selected - visible + 1;
  view.scroll = std::clamp(view.scroll, 0, largest);
}

void SessionCore::scroll_to(int first) {
  const PageKind current = kind();
  int visible = 0;
  int largest = 0;
  int step = 1;
  if (current == PageKind::common) {
    visible = 9;
    largest = 12;
  } else if (current == PageKind::rotation) {
    visible = 7;
    largest = std::max(0, std::min(static_cast<int>(max_rotation), rotation_last_slot() + 1) - 7);
  } else if (current == PageKind::weapons || current == PageKind::options ||
             current == PageKind::catalog_list) {
    visible = std::max(1, (*screen()).value("visible", 7));
    step = current == PageKind::weapons ? 5 : 1;
    const int count = static_cast<int>(rows().size());
    // Rounded up to a whole step so that the last partial line can be reached: 23 weapons with 20
    // visible leave 3, which becomes 5.
    largest = (std::max(0, count - visible) + step - 1) / step * step;
  } else {
    return;
  }
  first = std::clamp(first, 0, largest) / step * step;
  if (first != view.scroll) {
    view.scroll = first;
    selection_epoch = clock();
  }
  // The selection follows into the rows shown, to the nearest enabled one.
  const std::vector<int> order = enabled_rows();
  if (current == PageKind::rotation && view.selected > rotation_last_slot()) return;
  if (view.selected >= first && view.selected < first + visible) return;
  const bool above = view.selected < first;
  std::optional<int> nearest;
  // Taking the first or last match relies on enabled_rows being in ascending order, which holds
  // for the pages that scroll. If no enabled row is shown, the selection stays where it was.
  for (const int row : order) {
    if (row < first || row >= first + visible) continue;
    nearest = row;
    if (above) break;  // the first shown row; from below, the last
  }
  if (nearest) {
    // select calls keep_in_view, which may move the scroll; the position asked for is put back.
    const int kept = view.scroll;
    select(*nearest);
    view.scroll = kept;
  }
}

int SessionCore::rotation_last_slot() const {
  // The first free slot follows the last game, while there is room for one.
  return std::min(static_cast<int>(rotation.size()), static_cast<int>(max_rotation) - 1);
}

// Bit 0 of the first mask byte is the switch. Missing common settings or an empty mask count as
// off.
bool SessionCore::weapon_restriction_on() const {
  return draft.common && !draft.common->weapon_mask.empty() &&
         (draft.common->weapon_mask[0] & 1) != 0;
}

// The order returned is the order in which up and down move, so it need not be ascending: the tdm
// page puts row 3 before rows 0 to 2.
std::vector<int> SessionCore::enabled_rows() const {
  std::vector<int> order;
  switch (kind()) {
    case PageKind::room:
      return {0, 1, 2, 3, 4};
    case PageKind::rotation:
      for (int slot = 0; slot <= rotation_last_slot(); ++slot) order.push_back(slot);
      order.push_back(rotation_next_row);
      return order;
    case PageKind::settings:
      if (draft.briefing_minutes) order.push_back(0);
      if (draft.tdm) order.push_back(1);
      order.push_back(2);
      return order;
    case PageKind::tdm:
      if (draft.briefing_minutes) order.push_back(3);
      if (draft.tdm) order.insert(order.end(), {0, 1, 2});
      order.push_back(4);
      return order;
    case PageKind::common:
      for (int row = 0; row <= weapon_settings_row; ++row) {
        const bool value_row = row == 1 || is_switch_row(row) || (row >= 17 && row <= 19);
        if (row == 2                     ? draft.briefing_minutes.has_value()
            : row == weapon_settings_row ? weapon_restriction_on()
                                         : value_row && draft.common.has_value()) {
          order.push_back(row);
        }
      }
      return order;
    case PageKind::actions:
      return action_choices();
    case PageKind::options:
      return option_choices();
    case PageKind::preview:
      return {0, 1};
    case PageKind::rules:
    case PageKind::maps:
    case PageKind::weapons:
    case PageKind::catalog_list: {
      const auto& all = rows();
      const PageKind current = kind();
      // On the weapons page the first two rows are enabled together, and only when rows follow
      // them; the rest need the kind "link".
      const bool bulk_enabled = current == PageKind::weapons && weapon_editable() && all.size() > 2;
      for (std::size_t i = 0; i < all.size(); ++i) {
        // The picker wheels turn through every row; choices say which can be taken.
        const bool wheel = current == PageKind::rules || current == PageKind::maps;
        const bool bulk = current == PageKind::weapons && i < 2;
        if (wheel || (bulk ? bulk_enabled : row_text(all[i], "kind") == "link")) {
          order.push_back(static_cast<int>(i));
        }
      }
      return order;
    }
    case PageKind::weapon_info:
    case PageKind::map_layout:
      break;
  }
  return order;
}

std::optional<int> SessionCore::chosen_row(const SessionEvent& event) {
  // "activate" brings its own row, other actions use the selection. Both are checked, since a page
  // may have no enabled rows.
  const int row = event.action == "activate" ? event.index : view.selected;
  if (!contains(enabled_rows(), row)) return std::nullopt;
  select(row);
  return row;
}

// True means the event was consumed, even if nothing moved, and the page may have changed through
// back, so callers should stop there.
bool SessionCore::list_moves(const SessionEvent& event) {
  const std::string& action = event.action;
  if (action == "up" || action == "down") {
    move_selection(enabled_rows(), action == "up" ? -1 : 1);
  } else if (action == "select") {
    if (contains(enabled_rows(), event.index)) select(event.index);
  } else if (action == "scroll") {
    scroll_to(event.index);
  } else if (action == "back") {
    back();
  } else {
    return false;
  }
  return true;
}

// What each page offers.

std::vector<int> SessionCore::action_choices() const {
  if (stack.empty()) return {};
  // The page beneath the menu is the rotation table, and its selection is the slot acted on. With
  // 2 games and room for more, slot 1 offers all three actions, but slot 2, the free one, only
  // add_game.
  const int owner = stack.back().selected;
  const int games = static_cast<int>(rotation.size());
  std::vector<int> offered;
  if (owner < games) offered.push_back(edit_game);
  if (games < static_cast<int>(max_rotation)) offered.push_back(add_game);
  if (owner < games) offered.push_back(delete_game);
  return offered;
}

// Returns row positions in the picker, not rule numbers.
std::vector<int> SessionCore::rule_choices() const {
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

std::vector<int> SessionCore::option_choices() const {
  // The rotation keeps one option per game, depot points; the rule's standard
  // options are the other choice.
  std::vector<int> offered;
  const auto& all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The first row is taken by position and the other by its label, so reordering or renaming
    // catalog rows changes what is offered.
    if (i == 0 || row_text(all[i], "label") == depot_option) offered.push_back(static_cast<int>(i));
  }
  return offered;
}

// nullopt means this kind of page has no list of choices; an empty list means that nothing on it
// can be taken.
std::optional<std::vector<int>> SessionCore::choices() const {
  switch (kind()) {
    case PageKind::actions:
      return action_choices();
    case PageKind::rules:
      return rule_choices();
    case PageKind::options:
      return option_choices();
    case PageKind::maps: {
      std::vector<int> all(rows().size());
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
      return all;
    }
    default:
      return std::nullopt;
  }
}

bool SessionCore::weapon_editable() const {
  return weapon_restriction_on();
}

void SessionCore::open_overlay(const nlohmann::json& row) {
  const std::string_view overlay = row_text(row, "details");
  // Without this check a missing screen would be opened as a page, and kind() would take it for
  // settings.
  if (overlay.empty() || catalog->screen(overlay) == nullptr) return;
  go({"catalog/" + std::string(overlay)});
}

}  // namespace tessarin::helper
