#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "helper/audit_log.h"
#include "helper/catalog.h"
#include "helper/draft.h"
#include "helper/editor.h"
#include "helper/game_host.h"
#include "helper/settings_diff.h"
#include "helper/settings_store.h"

namespace tessarin::helper {

// The helper's clock: milliseconds since 1970-01-01 UTC.
using Clock = std::function<std::int64_t()>;
std::int64_t system_clock_ms();

struct SessionSetup {
  std::shared_ptr<const Catalog> catalog;  // null: the session cannot run
  std::string catalog_error;               // why the session cannot run
  Clock clock = system_clock_ms;
  std::optional<SettingsStore> store;  // none: settings live only as long as the process
  std::shared_ptr<GameHost> host;      // none: no game host is configured
  std::optional<AuditLog> audit;       // none: no audit trail
  AuditOperator by;                    // who the operator is
};

// Longest `text` an insert may carry; the comment, the longest field, holds 127
// characters of at most three bytes each, so more is never typing.
inline constexpr std::size_t max_insert_bytes = 4096;

// One operator's create-game session: the page shown and everything on it, the
// draft settings and rotation, and the game host that "Apply" hands them to. Every event either
// changes the state or leaves it as it was with an `error` in the reply; nothing an event carries
// can end the session.
class Session {
 public:
  explicit Session(SessionSetup setup);
  // An Apply the game host is still taking is seen through (the command keeps
  // its time limit) and logged: a closed connection does not cut it short.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The session reply, after the passage of time (the host finishing an apply).
  Result<nlohmann::json> poll();
  // Applies one session event, then replies.
  Result<nlohmann::json> handle(const nlohmann::json& event);
  // Whether the editor shows the password: what is typed now is secret.
  bool editing_password() const { return editor_ && editor_->field() == EditField::password; }

  // A position on one page; pages beneath the current one keep theirs.
  struct View {
    std::string page;
    int selected = 0;
    int scroll = 0;
  };

 private:
  struct Event {
    std::string action;
    int index = 0;
    std::string text;
    std::int64_t start = 0;
    std::int64_t end = 0;
    nlohmann::json edit_revision;
  };

  // The rotation game being chosen through the pickers.
  struct EntryEdit {
    int slot = 0;
    bool adding = false;  // the slot was inserted for this edit
    RotationEntry entry;  // the choices so far
    int table_scroll = 0;
    std::vector<RotationEntry> before;  // the rotation to restore when an add is abandoned
  };

  enum class Kind {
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

  Result<Event> read_event(const nlohmann::json& event) const;
  void apply(const Event& event);
  void editor_event(const Event& event);
  void details_event(const Event& event);

  nlohmann::json reply();
  nlohmann::json menu_state() const;
  nlohmann::json context() const;
  void advance_time();
  void set_error(std::string text);

  // Navigation.
  Kind kind() const;
  const nlohmann::json* screen() const;
  const nlohmann::json& rows() const;
  void go(View view, bool push = true);
  void back();
  void replace(View view);
  void page_changed();
  void select(int row);
  void move_selection(const std::vector<int>& order, int direction);
  std::vector<int> enabled_rows() const;
  void keep_in_view();
  void scroll_to(int first);

  // Pages.
  void room_event(const Event& event);
  void rotation_event(const Event& event);
  void actions_event(const Event& event);
  void settings_event(const Event& event);
  void tdm_event(const Event& event);
  void common_event(const Event& event);
  void picker_event(const Event& event);
  void options_event(const Event& event);
  void preview_event(const Event& event);
  void weapons_event(const Event& event);
  void tabs_event(const Event& event);
  void list_event(const Event& event);

  void open_editor(EditField field);
  std::optional<int> chosen_row(const Event& event);
  bool list_moves(const Event& event);
  // list_moves, and the value changes of the pages with values (left and
  // right on the selected row, the arrows of a given row).
  bool value_moves(const Event& event);
  bool weapon_restriction_on() const;
  void change_value(int row, int direction);
  void apply_settings();
  void take_apply_outcome();
  void audit(const AuditEntry& entry);
  bool host_running();
  // The store: what is applied, the operator's unapplied changes.
  void load_store();
  void refresh_from_store();
  void read_host_revision();
  void keep_draft();
  std::uint64_t shown_base_revision() const;
  std::string notice() const;
  void start_edit(int slot, bool adding);
  void abandon_edit();
  void commit_edit();
  void open_weapons();
  void set_weapons(bool locked);
  void open_overlay(const nlohmann::json& row);

  std::vector<int> action_choices() const;
  std::vector<int> rule_choices() const;
  std::vector<int> option_choices() const;
  std::optional<std::vector<int>> choices() const;
  bool weapon_editable() const;
  int rotation_last_slot() const;
  int marked_rule_row() const;
  int marked_map_row(const nlohmann::json& maps_screen) const;

  Clock clock_;
  std::shared_ptr<const Catalog> catalog_;
  std::string broken_;
  SettingLimits limits_;
  std::optional<SettingsStore> store_;
  std::shared_ptr<GameHost> host_;
  std::optional<AuditLog> audit_;
  AuditOperator operator_;

  Draft draft_;
  std::vector<RotationEntry> rotation_;

  View view_{"room"};
  std::vector<View> stack_;
  std::optional<EntryEdit> edit_;
  std::optional<Editor> editor_;
  std::optional<std::string> details_;

  std::uint64_t generation_ = 1;  // changes with the page, the editor and the tips
  std::int64_t epoch_ = 0;
  std::optional<std::int64_t> selection_epoch_;
  std::optional<int> previous_selection_;
  int selection_direction_ = 0;

  Settings applied_;                       // what the store holds, as the host runs it
  std::uint64_t settings_revision_ = 1;    // the revision in the store
  std::uint64_t base_revision_ = 1;        // the revision the draft was started from
  std::uint64_t applied_revision_ = 1;     // the revision the host runs; 0: not known
  std::optional<std::uint64_t> applying_;  // the revision the host is taking
  AuditEntry applying_entry_;              // written when the host has answered
  std::string host_notice_;                // what became of the last Apply, until the next one
  // Set when the draft is not what is applied although the operator has not
  // changed it here (restored, changed to fit the rules, refused): said in
  // the notice until an Apply succeeds.
  std::string unapplied_notice_;
  std::string save_error_;     // shown until the page changes or an Apply succeeds
  std::string store_problem_;  // shown until an Apply succeeds
  std::optional<FileStamp> store_stamp_;
  std::optional<FileStamp> host_stamp_;  // of the record of what the host runs
  std::string host_record_problem_;      // why that record cannot be read
  Settings kept_;                        // the unapplied changes as last written

  std::uint64_t revision_ = 1;
  std::string drawn_;  // what the last reply drew; a change bumps revision_

  std::string error_;
  std::int64_t error_until_ = 0;
};

}  // namespace tessarin::helper
