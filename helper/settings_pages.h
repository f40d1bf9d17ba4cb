#pragma once

#include "helper/session_core.h"

namespace tessarin::helper {

class SessionStore;

// The rule settings, Team Deathmatch and common settings pages: their values
// and switches within the catalog's limits, and Apply.
class SettingsPages {
 public:
  SettingsPages(SessionCore& core, SessionStore& store) : core_(core), store_(store) {}

  void settings_event(const SessionEvent& event);
  void tdm_event(const SessionEvent& event);
  void common_event(const SessionEvent& event);

 private:
  void change_value(int row, int direction);
  // list_moves, and the value changes of the pages with values (left and
  // right on the selected row, the arrows of a given row).
  bool value_moves(const SessionEvent& event);
  void open_weapons();

  SessionCore& core_;
  SessionStore& store_;
};

}  // namespace tessarin::helper
