// The create-game pages the helper draws itself: the room with its editor, the
// rotation table, the rule settings, Team Deathmatch and common settings pages.

#include <algorithm>

#include "helper/session.h"

namespace tessarin::helper {

namespace {

// The last two symbols are the fullwidth braces U+FF5B and U+FF5D, not the ASCII ones. This is
// display text only: editing it does not change what the editor accepts.
constexpr const char* name_tip =
    "A game name has up to 16 characters: letters, digits, blanks and the symbols\n"
    "!#$()*+,-./:;=?@[]^_\uFF5B\uFF5D\n"
    "Use the on-screen keyboard, or type on your own keyboard.";

constexpr int next_row = 15;  // the rotation table's "Next"
constexpr int weapon_switch_row = 19;
constexpr int weapon_settings_row = 20;

// Common settings rows that are switches, and where each keeps its value.
bool* common_switch(CommonSettings& common, int row) {
  // The pointer leads into the caller's CommonSettings and lives no longer than that object.
  // Callers test for nullptr, the answer for rows that hold no switch.
  switch (row) {
    case 4:
      return &common.friendly_fire;
    case 5:
      return &common.lock_on;
    case 9:
      return &common.enemy_nametags;
    case 10:
      return &common.silent_mode;
    case 11:
      return &common.auto_assign_teams;
    case 12:
      return &common.switch_positions;
    default:
      return nullptr;
  }
}

// Must list the same rows as common_switch: a row named only here could be selected, but changing
// it would do nothing. Row 19 is left out because its value is a bit in the weapon mask, not a
// bool.
bool is_switch_row(int row) {
  return row == 4 || row == 5 || (row >= 9 && row <= 12);
}

bool contains(const std::vector<int>& rows, int row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace

// With no games this is slot 0, the free one; with a full rotation it is the last game, as there
// is no free slot.
int Session::rotation_last_slot() const {
  // The first free slot follows the last game, while there is room for one.
  return std::min(static_cast<int>(rotation_.size()), static_cast<int>(max_rotation) - 1);
}

// The checks run left to right, so the first byte is read only when common settings exist and the
// mask is not empty.
bool Session::weapon_restriction_on() const {
  return draft_.common && !draft_.common->weapon_mask.empty() &&
         (draft_.common->weapon_mask[0] & 1) != 0;
}

// Decides which rows can be selected, confirmed or changed: chosen_row, change_value and the
// "select" action all refuse a row that is not listed. Up and down follow the order given here.
std::vector<int> Session::enabled_rows() const {
  std::vector<int> order;
  switch (kind()) {
    case Kind::room:
      return {0, 1, 2, 3, 4};
    case Kind::rotation:
      for (int slot = 0; slot <= rotation_last_slot(); ++slot) order.push_back(slot);
      order.push_back(next_row);
      return order;
    case Kind::settings:
      if (draft_.briefing_minutes) order.push_back(0);
      if (draft_.tdm) order.push_back(1);
      order.push_back(2);
      return order;
    case Kind::tdm:
      // Row 3 comes first, so up from row 0 reaches it and down from row 2 goes to row 4.
      if (draft_.briefing_minutes) order.push_back(3);
      if (draft_.tdm) order.insert(order.end(), {0, 1, 2});
      order.push_back(4);
      return order;
    case Kind::common:
      for (int row = 0; row <= weapon_settings_row; ++row) {
        const bool value_row = row == 1 || is_switch_row(row) || (row >= 17 && row <= 19);
        // Row 2 depends on the briefing time alone and can be enabled without common settings. Row
        // 20 comes and goes with the weapon restriction, so turning off row 19 removes it from the
        // list.
        if (row == 2                     ? draft_.briefing_minutes.has_value()
            : row == weapon_settings_row ? weapon_restriction_on()
                                         : value_row && draft_.common.has_value()) {
          order.push_back(row);
        }
      }
      return order;
    case Kind::actions:
      return action_choices();
    case Kind::options:
      return option_choices();
    case Kind::preview:
      return {0, 1};
    case Kind::rules:
    case Kind::maps:
    case Kind::weapons:
    case Kind::catalog_list: {
      const auto& all = rows();
      const Kind current = kind();
      const bool bulk_enabled = current == Kind::weapons && weapon_editable() && all.size() > 2;
      for (std::size_t i = 0; i < all.size(); ++i) {
        // The picker wheels turn through every row; choices say which can be taken.
        const bool wheel = current == Kind::rules || current == Kind::maps;
        const bool bulk = current == Kind::weapons && i < 2;
        // On the rules and maps pages every row is listed, even one that cannot be taken.
        // Elsewhere a row must be a link, except the first two weapon rows, which follow
        // bulk_enabled.
        if (wheel || (bulk ? bulk_enabled : row_text(all[i], "kind") == "link")) {
          order.push_back(static_cast<int>(i));
        }
      }
      return order;
    }
    case Kind::weapon_info:
    case Kind::map_layout:
      break;
  }
  return order;
}

// Besides checking the row, this makes it the selection, so a page opened next leaves the right
// row behind in the stored view.
std::optional<int> Session::chosen_row(const Event& event) {
  const int row = event.action == "activate" ? event.index : view_.selected;
  if (!contains(enabled_rows(), row)) return std::nullopt;
  select(row);
  return row;
}

bool Session::list_moves(const Event& event) {
  const std::string& action = event.action;
  if (action == "up" || action == "down") {
    move_selection(enabled_rows(), action == "up" ? -1 : 1);
  } else if (action == "select") {
    // The index comes from the event and may name any row, so a disabled one is ignored; the event
    // still counts as handled.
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

// Room.

void Session::open_editor(EditField field) {
  // A new password is typed afresh: the one kept never goes back to the document.
  const std::string text = field == EditField::name      ? draft_.name
                           : field == EditField::comment ? draft_.comment
                                                         : std::string();
  // emplace discards an editor that is already open, along with its text.
  editor_.emplace(field, text);
  ++generation_;
}

void Session::room_event(const Event& event) {
  const std::string& action = event.action;
  if (action == "back") return;  // the first page: nothing beneath it
  if (list_moves(event)) return;
  if (action == "left" || action == "right") {
    if (view_.selected == 2) {
      // Left and right stop at 0 and 4, whereas confirming the row goes round: from 4, (4 + 1) % 5
      // gives 0.
      draft_.condition = std::clamp(draft_.condition + (action == "left" ? -1 : 1), 0, 4);
    }
  } else if (action == "details") {
    if (view_.selected == 0) {
      details_ = name_tip;
      ++generation_;
    }
  } else if (action == "confirm" || action == "activate") {
    // An empty optional equals none of these numbers, so a refused row falls through without
    // effect.
    const auto row = chosen_row(event);
    if (row == 0) open_editor(EditField::name);
    if (row == 1) open_editor(EditField::password);
    if (row == 2) draft_.condition = (draft_.condition + 1) % 5;
    if (row == 3) open_editor(EditField::comment);
    if (row == 4) go({"rotation", 0, 0});
  }
}

// Must be called only while an editor is open, since editor_ is dereferenced at once. Each branch
// either edits the text or sets pressed; only a press that yields done goes on to store the text
// in the draft.
void Session::editor_event(const Event& event) {
  Editor& editor = *editor_;
  const std::string& action = event.action;
  Editor::Press pressed = Editor::Press::nothing;
  if (action == "up" || action == "down") {
    editor.move_key(0, action == "up" ? -1 : 1);
  } else if (action == "left" || action == "right") {
    editor.move_key(action == "left" ? -1 : 1, 0);
  } else if (action == "confirm") {
    pressed = editor.press_key(editor.key());
  } else if (action == "key_select") {
    editor.select_key(event.index);
  } else if (action == "key_activate") {
    // Selecting first leaves the key cursor on the key that was pressed.
    editor.select_key(event.index);
    pressed = editor.press_key(event.index);
  } else if (action == "insert" || action == "space") {
    const std::string note = editor.insert(action == "space" ? std::string(" ") : event.text);
    // A note that is not empty is shown as a timed error, and the editor stays open.
    if (!note.empty()) set_error(note);
  } else if (action == "erase_back") {
    editor.erase_back();
  } else if (action == "erase_forward") {
    editor.erase_forward();
  } else if (action == "shift") {
    editor.toggle_shift();
  } else if (action == "caret") {
    // A selection measured in an older text would land in the wrong place.
    if (event.edit_revision == nlohmann::json(editor.revision())) {
      editor.set_selection(event.start, event.end);
    }
  } else if (action == "back") {
    // Leaves the draft as it was: typed text reaches it only through the switch below.
    editor_.reset();
    ++generation_;
    return;
  } else if (action == "finish") {
    pressed = Editor::Press::done;
  }
  if (pressed != Editor::Press::done) return;

  switch (editor.field()) {
    case EditField::name: {
      std::string name = editor.text_utf8();
      // An empty name or one made only of blanks is refused, and returning here keeps the editor
      // open for another try. Blanks around other characters are kept.
      if (name.find_first_not_of(' ') == std::string::npos) {
        set_error("Enter a name for the game");
        return;
      }
      draft_.name = std::move(name);
      break;
    }
    case EditField::password:
      draft_.password = editor.secret();
      break;
    case EditField::comment:
      draft_.comment = editor.text_utf8();
      break;
    case EditField::blank:
      break;
  }
  // Closing comes last because the local reference editor points into editor_ and is dead after
  // this.
  editor_.reset();
  ++generation_;
}

// Rotation table.

void Session::rotation_event(const Event& event) {
  if (list_moves(event)) return;
  if (event.action != "confirm" && event.action != "activate") return;
  // chosen_row has to run before go: it selects the slot, go stores that view, and action_choices
  // later reads the slot from it.
  const auto row = chosen_row(event);
  if (!row) return;
  if (*row == next_row) {
    go({"settings"});
  } else {
    go({"catalog/actions"});
  }
}

// Rule settings, Team Deathmatch and common settings.

void Session::settings_event(const Event& event) {
  if (list_moves(event)) return;
  if (event.action != "confirm" && event.action != "activate") return;
  const auto row = chosen_row(event);
  // Rows 0 and 1 are enabled only when the draft has a briefing time or Team Deathmatch settings,
  // so each page is opened only if it has something to change.
  if (row == 0) go({"common"});
  if (row == 1) go({"tdm"});
  if (row == 2) apply_settings();
}

// Shared by the tdm and common pages, whose row numbers overlap: row 2 is tickets on one and
// briefing minutes on the other. The page kind must therefore be tested before any row. A
// direction above 0 raises a value or enables a switch.
void Session::change_value(int row, int direction) {
  if (!contains(enabled_rows(), row)) return;
  select(row);
  if (kind() == Kind::tdm) {
    // Rows 3 and 4 of this page hold no value to step; left or right on them only keeps them
    // selected.
    if (!draft_.tdm || row > 2) return;
    TdmSettings& tdm = *draft_.tdm;
    if (row == 0) tdm.minutes = limits_.minutes.stepped(tdm.minutes, direction);
    if (row == 1) tdm.rounds = limits_.rounds.stepped(tdm.rounds, direction);
    if (row == 2) tdm.tickets = limits_.tickets.stepped(tdm.tickets, direction);
    return;
  }
  // Handled before the test for common settings, because the briefing time can be changed without
  // them.
  if (row == 2 && draft_.briefing_minutes) {
    draft_.briefing_minutes = limits_.briefing_minutes.stepped(*draft_.briefing_minutes, direction);
    return;
  }
  if (!draft_.common) return;
  CommonSettings& common = *draft_.common;
  if (row == 1)
    common.max_characters = limits_.max_characters.stepped(common.max_characters, direction);
  if (row == 17)
    common.team_kill_limit = limits_.team_kill_limit.stepped(common.team_kill_limit, direction);
  if (row == 18) common.idle_minutes = limits_.idle_minutes.stepped(common.idle_minutes, direction);
  // Switches are a choice of "Disable" then "Enable": down disables, up enables.
  if (bool* value = common_switch(common, row)) *value = direction > 0;
  if (row == weapon_switch_row) {
    // Resizing fills new bytes with 0 and makes sure byte 0 exists even if the mask was empty.
    // Only bit 0 changes, so the other bits outlast a switch off and on: a first byte of 5 becomes
    // 4, then 5 again.
    common.weapon_mask.resize(weapon_mask_size, 0);
    common.weapon_mask[0] = static_cast<std::uint8_t>(direction > 0 ? common.weapon_mask[0] | 1
                                                                    : common.weapon_mask[0] & ~1);
  }
}

bool Session::value_moves(const Event& event) {
  if (list_moves(event)) return true;
  const std::string& action = event.action;
  if (action == "left" || action == "right") {
    // Left and right act on the selection, while decrease and increase name their own row, which
    // change_value checks and then selects.
    change_value(view_.selected, action == "left" ? -1 : 1);
  } else if (action == "decrease" || action == "increase") {
    change_value(event.index, action == "decrease" ? -1 : 1);
  } else {
    return false;
  }
  return true;
}

void Session::tdm_event(const Event& event) {
  if (value_moves(event)) return;
  const std::string& action = event.action;
  if (action == "confirm" || action == "activate") {
    // Confirming rows 0 to 2 only selects them; their values change through value_moves.
    const auto row = chosen_row(event);
    if (row == 3) go({"common"});
    if (row == 4) apply_settings();
  }
}

void Session::common_event(const Event& event) {
  if (value_moves(event)) return;
  const std::string& action = event.action;
  if (action == "confirm" || action == "activate") {
    const auto row = chosen_row(event);
    if (!row || !draft_.common) return;
    CommonSettings& common = *draft_.common;
    if (bool* value = common_switch(common, *row)) *value = !*value;
    // The weapon switch has no bool for common_switch to return, so it is flipped by asking
    // change_value for the opposite of its present state.
    if (*row == weapon_switch_row) change_value(*row, weapon_restriction_on() ? -1 : 1);
    // This row is enabled only while the restriction is on, so chosen_row has already turned it
    // away otherwise.
    if (*row == weapon_settings_row) open_weapons();
  }
}

}  // namespace tessarin::helper
