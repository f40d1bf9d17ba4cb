#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/audit_log.h"
#include "helper/draft.h"
#include "helper/game_host.h"
#include "helper/session_core.h"
#include "helper/settings_store.h"

namespace tessarin::helper {

// The session's side of the settings store: what is applied, the operator's
// unapplied changes kept across restarts, which revision the game host runs,
// and Apply with its checks and its audit line.
class SessionStore {
 public:
  SessionStore(SessionCore& core, std::optional<SettingsStore> store,
               std::shared_ptr<GameHost> host, std::optional<AuditLog> audit, AuditOperator by);
  // An Apply the game host is still taking is seen through (the command keeps
  // its time limit) and logged: a closed connection does not cut it short.
  ~SessionStore();
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // Takes what the store holds as the draft, once the draft has its defaults.
  void start();
  void apply_settings();
  bool applying() const { return applying_.has_value(); }
  void take_apply_outcome();
  // `editing`: a text or a rotation game is being changed, so the draft is
  // the operator's even where it equals what is applied.
  void refresh_from_store(bool editing);
  // `choosing`: a rotation game is being chosen and is not part of the draft yet.
  void keep_draft(bool choosing);

  bool host_running();
  // The revision the game host runs, as the reply gives it: a word, which
  // equals no base revision (a number), while no game host is configured or
  // the helper cannot tell which revision it runs.
  nlohmann::json applied_revision() const;
  std::uint64_t shown_base_revision() const;
  std::string notice() const;
  const std::string& store_problem() const { return store_problem_; }

 private:
  void load_store();
  void read_host_revision();
  void settle_interrupted_apply();
  std::uint64_t audited_revision() const;
  void audit(const AuditEntry& entry);
  void set_error(std::string text) { core_.set_error(std::move(text)); }

  SessionCore& core_;
  Draft& draft_;
  std::vector<RotationEntry>& rotation_;
  const SettingLimits& limits_;
  const Clock& clock_;
  std::string& save_error_;  // the core clears it when the page changes

  std::optional<SettingsStore> store_;
  std::shared_ptr<GameHost> host_;
  std::optional<AuditLog> audit_;
  AuditOperator operator_;

  Settings applied_;                       // what the store holds, as the host runs it
  std::uint64_t settings_revision_ = 1;    // the revision in the store
  std::uint64_t base_revision_ = 1;        // the revision the draft was started from
  std::uint64_t applied_revision_ = 1;     // the revision the host runs; 0: not known
  std::optional<std::uint64_t> applying_;  // the revision the host is taking
  AuditEntry applying_entry_;              // written when the host has answered
  std::string host_notice_;                // what became of the last Apply, until the next one
  std::string apply_notice_;  // why the last Apply saved nothing: said before anything else
  std::optional<SettingsStore::ApplyTurn> turn_;  // held while the game host takes an Apply
  // Set when the draft is not what is applied although the operator has not
  // changed it here (restored, changed to fit the rules, refused): said in
  // the notice until an Apply succeeds.
  std::string unapplied_notice_;
  std::string store_problem_;  // shown until an Apply succeeds
  std::optional<FileStamp> store_stamp_;
  std::optional<FileStamp> host_stamp_;  // of the record of what the host runs
  std::string host_record_problem_;      // why that record cannot be read
  Settings kept_;                        // the unapplied changes as last written
};

}  // namespace tessarin::helper
