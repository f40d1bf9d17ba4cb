#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "helper/audit_log.h"
#include "helper/catalog.h"
#include "helper/catalog_pages.h"
#include "helper/game_host.h"
#include "helper/room_page.h"
#include "helper/rotation_pages.h"
#include "helper/session_core.h"
#include "helper/session_store.h"
#include "helper/settings_pages.h"
#include "helper/settings_store.h"

namespace tessarin::helper {

struct SessionSetup {
  std::shared_ptr<const Catalog> catalog;  // null: the session cannot run
  std::string unusable_reason;             // why the session cannot run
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
//
// The session reads each event, hands it to the family of the page shown (or
// to the editor or the tips over it) and replies with what is drawn. The
// families share the draft and the page stack through SessionCore; the store
// keeps what is applied.
class Session {
 public:
  explicit Session(SessionSetup setup);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The session reply, after the passage of time (the host finishing an apply).
  Result<nlohmann::json> poll();
  // Applies one session event, then replies.
  Result<nlohmann::json> handle(const nlohmann::json& event);
  // Whether the editor shows the password: what is typed now is secret.
  bool editing_password() const {
    return room_.editor() && room_.editor()->field() == EditField::password;
  }
  // Whether the last event was refused as stamped for another state than
  // the one shown: a key pressed before the document drew the reply to the
  // key before.
  bool last_event_stale() const { return last_event_stale_; }

 private:
  Result<SessionEvent> read_event(const nlohmann::json& event) const;
  void apply(const SessionEvent& event);

  nlohmann::json reply();
  nlohmann::json menu_state() const;
  nlohmann::json context() const;
  void advance_time();

  bool last_event_stale_ = false;
  // The core comes first: the families hold references to it, and the store's
  // end waits for an Apply in progress.
  SessionCore core_;
  SessionStore store_;
  RoomPage room_;
  RotationPages rotation_;
  SettingsPages settings_;
  CatalogPages catalog_pages_;
  std::string broken_;

  std::uint64_t revision_ = 1;
  std::string drawn_;  // what the last reply drew; a change bumps revision_
};

}  // namespace tessarin::helper
