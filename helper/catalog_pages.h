#pragma once

#include "helper/session_core.h"

namespace tessarin::helper {

// The catalog screens outside the rotation's pickers: the weapon restriction
// grids, the weapon information and map layout overlays with their tabs, and
// read-only lists whose links lead on.
class CatalogPages {
 public:
  explicit CatalogPages(SessionCore& core) : core_(core) {}

  void weapons_event(const SessionEvent& event);
  void tabs_event(const SessionEvent& event);
  void list_event(const SessionEvent& event);

 private:
  void set_weapons(bool locked);

  SessionCore& core_;
};

}  // namespace tessarin::helper
