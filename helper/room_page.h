#pragma once

#include <optional>

#include "helper/editor.h"
#include "helper/session_core.h"

namespace tessarin::helper {

// The room: the game's name, password, stance and comment, the editor with its
// on-screen keyboard that names and comments are typed in, and the name's tips.
class RoomPage {
 public:
  explicit RoomPage(SessionCore& core) : core_(core) {}

  void room_event(const SessionEvent& event);
  void editor_event(const SessionEvent& event);
  void details_event(const SessionEvent& event);

  const std::optional<Editor>& editor() const { return editor_; }

 private:
  void open_editor(EditField field);

  SessionCore& core_;
  std::optional<Editor> editor_;
};

}  // namespace tessarin::helper
