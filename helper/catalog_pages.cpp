// The weapon restriction grids, the weapon information and map layout
// overlays, and the read-only catalog lists.
#include "helper/catalog_pages.h"

#include <string>

namespace tessarin::helper {

using nlohmann::json;

// Sets or clears the bits of the weapons on the current screen and leaves all other bits as they
// are. draft.common must hold a value.
void CatalogPages::set_weapons(bool locked) {
  auto& mask = core_.draft.common->weapon_mask;
  // Resizing first puts each index that passes the range check below inside the mask.
  mask.resize(weapon_mask_size, 0);
  for (const auto& row : core_.rows()) {
    const auto number = weapon_number(row);
    // Bit 0 is the restriction switch, not a weapon.
    if (!number || *number < 1 || *number >= static_cast<int>(weapon_mask_size * 8)) continue;
    // Weapon 99 lies in byte 99 / 8 = 12 at bit 99 % 8 = 3.
    auto& byte = mask[static_cast<std::size_t>(*number / 8)];
    const auto bit = static_cast<std::uint8_t>(1u << (*number % 8));
    byte = static_cast<std::uint8_t>(locked ? byte | bit : byte & ~bit);
  }
}

// Handles the grid, which is five cells wide. Arrows, tab changes and details return early,
// list_moves then gets its turn, and what is left is a confirm or activate that changes the mask
// or opens an overlay.
void CatalogPages::weapons_event(const SessionEvent& event) {
  const std::string& action = event.action;
  const auto& all = core_.rows();
  const std::vector<int> order = core_.enabled_rows();
  if (action == "left" || action == "right" || action == "up" || action == "down") {
    const int step = action == "left" ? -1 : action == "right" ? 1 : action == "up" ? -5 : 5;
    const bool across = step == -1 || step == 1;
    // Steps over rows that are not enabled: down from 3 tries 8, then 13, until one is in order.
    // Left from 5 stops at once, since 4 / 5 is 0 and 5 / 5 is 1.
    for (int row = core_.view.selected + step; row >= 0 && row < static_cast<int>(all.size());
         row += step) {
      // Left and right stay on one line of five.
      if (across && row / 5 != core_.view.selected / 5) break;
      if (contains(order, row)) return core_.select(row);
    }
    // An arrow that finds no row still ends here, so list_moves does not get to interpret it.
    return;
  }
  if (action == "previous-tab" || action == "next-tab") {
    const json tabs = core_.screen()->value("tabs", nlohmann::json::array());
    const auto count = static_cast<int>(tabs.size());
    int at = 0;
    for (int i = 0; i < count; ++i) {
      // The page must be a "catalog/" name, or there is no value to dereference. If no tab
      // matches, the move counts from tab 0.
      if (tabs[static_cast<std::size_t>(i)] == std::string(*screen_name(core_.view.page))) at = i;
    }
    // Must come before the remainder below, which would divide by zero.
    if (count == 0) return;
    // Adding count keeps the index from going negative: previous from tab 0 of 4 gives -1, then 3.
    const int next = ((at + (action == "next-tab" ? 1 : -1)) % count + count) % count;
    const auto& name = tabs[static_cast<std::size_t>(next)];
    if (name.is_string() && core_.catalog->screen(name.get<std::string>()) != nullptr) {
      core_.replace({"catalog/" + name.get<std::string>()});
    }
    return;
  }
  if (action == "details") {
    if (core_.view.selected >= 0 && core_.view.selected < static_cast<int>(all.size())) {
      core_.open_overlay(all[static_cast<std::size_t>(core_.view.selected)]);
    }
    return;
  }
  if (core_.list_moves(event)) return;
  if (action != "confirm" && action != "activate") return;
  const auto row = core_.chosen_row(event);
  if (!row) return;
  const auto& chosen = all[static_cast<std::size_t>(*row)];
  // When weapon_editable says no, confirming shows the row's overlay and the mask stays as it is.
  if (!core_.weapon_editable()) return core_.open_overlay(chosen);
  // The first two rows act on the whole screen: row 0 clears the bits, row 1 sets them.
  if (*row < 2) return set_weapons(*row == 1);
  const auto number = weapon_number(chosen);
  if (!number || *number < 1 || *number >= static_cast<int>(weapon_mask_size * 8)) return;
  auto& byte = core_.draft.common->weapon_mask[static_cast<std::size_t>(*number / 8)];
  // Exclusive or flips this one weapon and keeps the other seven bits of the byte.
  byte = static_cast<std::uint8_t>(byte ^ (1u << (*number % 8)));
}

// Overlays whose tabs are pages of one weapon or floors of one map.
void CatalogPages::tabs_event(const SessionEvent& event) {
  const std::string& action = event.action;
  if (action == "back" || action == "confirm") return core_.back();
  int direction = 0;
  if (action == "previous-tab" || action == "left") direction = -1;
  if (action == "next-tab" || action == "right") direction = 1;
  if (direction == 0) return;
  const json tabs = core_.screen()->value("tabs", nlohmann::json::array());
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i] != std::string(*screen_name(core_.view.page))) continue;
    // The first and last tab are ends, not a loop.
    const auto next = static_cast<std::ptrdiff_t>(i) + direction;
    // The signed type lets a step back from tab 0 become -1 and be caught here.
    if (next < 0 || next >= static_cast<std::ptrdiff_t>(tabs.size())) return;
    const auto& name = tabs[static_cast<std::size_t>(next)];
    if (name.is_string() && core_.catalog->screen(name.get<std::string>()) != nullptr) {
      core_.replace({"catalog/" + name.get<std::string>()});
    }
    return;
  }
}

// Read-only catalog screens: links lead on, back returns.
void CatalogPages::list_event(const SessionEvent& event) {
  if (core_.list_moves(event)) return;
  if (event.action != "confirm" && event.action != "activate") return;
  const auto row = core_.chosen_row(event);
  if (!row) return;
  const std::string_view link = row_text(core_.rows()[static_cast<std::size_t>(*row)], "link");
  // A link is followed when it names a catalog screen, and otherwise the event has no effect. The
  // name is copied into a new string before go runs, as link is only a view into the row.
  if (core_.catalog->screen(link) != nullptr) core_.go({"catalog/" + std::string(link)});
}

}  // namespace tessarin::helper
