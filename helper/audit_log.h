#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "helper/settings_diff.h"

namespace tessarin::helper {

// Who made a change, as far as the server can tell.
struct AuditOperator {
  std::string login;        // the SSH login (sudo's SUDO_USER), else the account
  std::string client;       // the client address from SSH_CONNECTION
  std::string fingerprint;  // "SHA256:…" of the key sshd let in, when it says
};

// From the environment: SUDO_USER (else USER, LOGNAME), SSH_CONNECTION, and
// the file SSH_USER_AUTH names (sshd's ExposeAuthInfo), or its text in
// GUI_SESSION_USER_AUTH when the file cannot be read, whose public key line
// gives the fingerprint. What is missing stays empty.
AuditOperator operator_from_environment();

// The fingerprint of one "publickey <type> <base64>" line, "" when it is not one.
std::string key_fingerprint(std::string_view auth_info);

// What became of one Apply, written in the audit trail by its name.
enum class AuditOutcome {
  applied,  // the game host took it
  saved,    // kept, with no game host to take it
  failed,   // the host did not take it
  refused,  // another operator's Apply came first or was still running
  unknown,  // its helper was killed before the host answered
};

// "applied", "saved", "failed", "refused" or "unknown".
std::string_view audit_outcome_name(AuditOutcome outcome);

// One Apply as the audit trail keeps it.
struct AuditEntry {
  std::int64_t time_ms = 0;
  AuditOutcome outcome = AuditOutcome::unknown;
  AuditOperator by;
  std::uint64_t revision_before = 0;
  std::uint64_t revision_after = 0;
  std::vector<SettingChange> changes;  // a password only as "changed"
  std::string reason;                  // why not applied
};

nlohmann::json audit_line(const AuditEntry& entry);

// The audit trail: one JSON line per entry, appended (O_APPEND) under a lock
// shared by every helper on the file. A file that would grow past `max_bytes`
// is renamed to `<path>.1` (replacing the older one) and a new one begun.
class AuditLog {
 public:
  explicit AuditLog(std::string path, std::int64_t max_bytes = 1 << 20)
      : path_(std::move(path)), max_bytes_(max_bytes) {}
  const std::string& path() const { return path_; }
  Result<void> write(const AuditEntry& entry) const;

  // The last `count` entries, oldest first, from `<path>.1` and `<path>`.
  static Result<std::vector<nlohmann::json>> last(const std::string& path, std::size_t count);
  // The highest revision any entry names; 0 when there is none.
  static std::uint64_t highest_revision(const std::string& path);

 private:
  std::string path_;
  std::int64_t max_bytes_;
};

// The entries as a table for a terminal of `columns` columns: time (UTC),
// outcome, revisions, operator, changes and reason, long cells wrapped or
// cut with "…". `names` gives rule and map names for the rotation.
struct HistoryNames {
  std::function<std::string(int)> rule;  // "" when unknown
  std::function<std::string(int)> map;
};
std::string history_table(const std::vector<nlohmann::json>& entries,
                          const HistoryNames& names = {}, std::size_t columns = 100);

}  // namespace tessarin::helper
