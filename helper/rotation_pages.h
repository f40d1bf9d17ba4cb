#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/session_core.h"

namespace tessarin::helper {

// The rotation: its table, the action menu over a game, and the pickers a game
// is chosen through (rule, map, options, preview), with the game being chosen.
class RotationPages {
 public:
  explicit RotationPages(SessionCore& core) : core_(core) {}

  void rotation_event(const SessionEvent& event);
  void actions_event(const SessionEvent& event);
  void picker_event(const SessionEvent& event);
  void options_event(const SessionEvent& event);
  void preview_event(const SessionEvent& event);

  // Whether a game is being chosen; its changes are not the draft's yet.
  bool editing() const { return edit_.has_value(); }
  // Back has left the pickers: a game being chosen is given up.
  void left_pickers();
  // Where the table stands behind the pickers, while a game is chosen.
  std::optional<nlohmann::json> frame() const;

 private:
  // The rotation game being chosen through the pickers.
  struct EntryEdit {
    int slot = 0;
    bool adding = false;  // the slot was inserted for this edit
    RotationEntry entry;  // the choices so far
    int table_scroll = 0;
    std::vector<RotationEntry> before;  // the rotation to restore when an add is abandoned
  };

  void start_edit(int slot, bool adding);
  void abandon_edit();
  void commit_edit();
  int marked_rule_row() const;
  int marked_map_row(const nlohmann::json& maps_screen) const;

  SessionCore& core_;
  std::optional<EntryEdit> edit_;
};

}  // namespace tessarin::helper
