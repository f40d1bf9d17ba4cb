#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/catalog.h"
#include "helper/draft.h"

namespace tessarin::helper {

// The helper's clock: milliseconds since 1970-01-01 UTC.
using Clock = std::function<std::int64_t()>;
std::int64_t system_clock_ms();

// One session event as read from the document.
struct SessionEvent {
  std::string action;
  int index = 0;
  std::string text;
  std::int64_t start = 0;
  std::int64_t end = 0;
  nlohmann::json edit_revision;
};

// A position on one page; pages beneath the current one keep theirs.
struct View {
  std::string page;
  int selected = 0;
  int scroll = 0;
};

// How the page shown takes events: named pages by name, catalog screens by layout.
enum class PageKind {
  room,
  rotation,
  settings,
  tdm,
  common,
  actions,
  rules,
  maps,
  options,
  preview,
  weapons,
  weapon_info,
  map_layout,
  catalog_list
};

// Rows that more than one family names.
inline constexpr int rotation_next_row = 15;  // the rotation table's "Next"
inline constexpr int weapon_switch_row = 19;  // on the common settings page
inline constexpr int weapon_settings_row = 20;
enum RotationAction { edit_game = 0, add_game = 1, delete_game = 2 };  // the action menu's rows
inline constexpr std::string_view depot_option = "Depot Points";

// The rule a picker row's link leads to ("maps-<rule>").
std::optional<int> rule_of_link(std::string_view link);
bool is_switch_row(int row);  // a common settings row that is a switch
bool contains(const std::vector<int>& rows, int row);

// What every page family shares: the draft settings and rotation, the page
// shown with the pages beneath it, the selection and what each page offers,
// the tips over the page and the errors the reply carries.
struct SessionCore {
  Clock clock;
  std::shared_ptr<const Catalog> catalog;
  SettingLimits limits;

  Draft draft;
  std::vector<RotationEntry> rotation;

  View view{"room"};
  std::vector<View> stack;
  std::optional<std::string> details;

  std::uint64_t generation = 1;  // changes with the page, the editor and the tips
  std::int64_t epoch = 0;
  std::optional<std::int64_t> selection_epoch;
  std::optional<int> previous_selection;
  int selection_direction = 0;

  std::string error;
  std::int64_t error_until = 0;
  std::string save_error;  // shown until the page changes or an Apply succeeds

  // Called when back leaves the pickers of a rotation game for another page.
  std::function<void()> left_pickers;

  void set_error(std::string text);

  PageKind kind() const;
  const nlohmann::json* screen() const;
  const nlohmann::json& rows() const;
  void go(View next, bool push = true);
  void back();
  void replace(View next);
  void page_changed();
  void select(int row);
  void move_selection(const std::vector<int>& order, int direction);
  void keep_in_view();
  void scroll_to(int first);
  // The row an event confirms, when it is one that can be taken; it becomes the selection.
  std::optional<int> chosen_row(const SessionEvent& event);
  // Moves within a list and back: whether the event was one of them.
  bool list_moves(const SessionEvent& event);
  // The tips or layout a catalog row leads to.
  void open_overlay(const nlohmann::json& row);

  // What each page offers.
  std::vector<int> enabled_rows() const;
  std::vector<int> action_choices() const;
  std::vector<int> rule_choices() const;
  std::vector<int> option_choices() const;
  std::optional<std::vector<int>> choices() const;
  bool weapon_restriction_on() const;
  bool weapon_editable() const;
  int rotation_last_slot() const;
};

}  // namespace tessarin::helper
