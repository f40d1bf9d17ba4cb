#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "helper/draft.h"

namespace tessarin::helper {

// The settings the game host runs with, as the helper keeps them between runs.
struct StoredSettings {
  Draft draft;
  std::vector<RotationEntry> rotation;
  std::uint64_t revision = 1;
};

// The record as JSON text. It holds the game password, which the host needs to
// start the game; callers wipe the text when done.
std::string settings_record(const Draft& draft, const std::vector<RotationEntry>& rotation,
                            std::uint64_t revision);
Result<StoredSettings> read_settings_record(std::string_view text);

// What an Apply found in the store.
struct Commit {
  bool saved = false;          // false: refused, the store holds another revision
  std::uint64_t revision = 0;  // the revision written, or the one found instead
  std::string set_aside;       // where an unreadable file was moved first, if any
};

// Tells whether a file was replaced since it was last looked at.
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// One settings file, shared by every helper that serves the game, with the
// record of the revision the game host runs and one draft file per operator
// account beside it. Files are replaced whole (a new
// file written, flushed to disk and renamed over the old one), so a crash
// leaves the old or the new settings, never a mix. Files and folder are
// readable by their owner only.
class SettingsStore {
 public:
  // An empty `draft_path` keeps no unapplied changes.
  explicit SettingsStore(std::string path, std::string draft_path = {})
      : path_(std::move(path)), draft_path_(std::move(draft_path)) {}

  const std::string& path() const noexcept { return path_; }
  const std::string& draft_path() const noexcept { return draft_path_; }

  // std::nullopt when there is no file yet.
  Result<std::optional<StoredSettings>> load() const;
  // Writes the file as it is given, without the lock or any check.
  Result<void> save(const Draft& draft, const std::vector<RotationEntry>& rotation,
                    std::uint64_t revision) const;
  // Under a lock that every helper on this store takes: writes the settings as
  // the next revision when the file still holds revision `base` (or none),
  // else refuses. A file that cannot be read is moved aside first, named with
  // the time `now_ms`. The next revision follows the highest one any record
  // has seen (highest_revision), so no number is ever given twice.
  // Temporary files that killed helpers left are removed meanwhile.
  Result<Commit> commit(const Draft& draft, const std::vector<RotationEntry>& rotation,
                        std::uint64_t base, std::int64_t now_ms,
                        std::uint64_t seen_elsewhere = 0) const;
  // The highest revision that the settings file, the copies moved aside, the
  // record of the game host and `seen_elsewhere` (the audit log's) name; 0
  // when none does. Unreadable files are searched for what they still say.
  std::uint64_t highest_revision(std::uint64_t seen_elsewhere) const;
  std::optional<FileStamp> stamp() const;

  // The revision the game host runs: the last one its apply command took, or
  // that was saved with no game host configured. Kept beside the settings, as
  // the settings file alone cannot tell a failed apply from a good one.
  // std::nullopt when the store has no record yet (a store from before it).
  Result<std::optional<std::uint64_t>> load_host_revision() const;
  // Under the store's lock: records that the host took `revision`. Applies
  // run one at a time (ApplyTurn), so the last one recorded is what runs.
  Result<void> record_host_revision(std::uint64_t revision) const;
  // Records that the host may or may not have taken `revision`: until the
  // next recorded revision, load_host_revision says why it is not known.
  Result<void> record_host_unknown(std::uint64_t revision, const std::string& why) const;

  // One Apply at a time per store: held from the save until the game host
  // has answered. An error, saying so, while another helper holds it.
  class ApplyTurn {
   public:
    ApplyTurn(ApplyTurn&& other) noexcept;
    ApplyTurn& operator=(ApplyTurn&&) = delete;
    ~ApplyTurn();

   private:
    friend class SettingsStore;
    explicit ApplyTurn(int fd) : fd_(fd) {}
    int fd_;
  };
  Result<ApplyTurn> take_apply_turn() const;
  static constexpr const char* apply_busy =
      "Not applied: the game host is still taking another operator's settings. Your changes are "
      "kept; Apply again when it is done";
  // While a turn is held: the Apply being taken by the game host, written
  // before its command starts and removed once its outcome is in the audit
  // log. One left behind names an Apply whose helper was killed.
  struct PendingApply {
    std::uint64_t revision_before = 0;
    std::uint64_t revision = 0;
    std::int64_t time_ms = 0;
    long pid = 0;  // of the helper
    std::string login, client, key;
  };
  Result<void> mark_applying(const PendingApply& pending) const;
  Result<std::optional<PendingApply>> load_applying() const;
  Result<void> clear_applying() const;
  std::string applying_path() const { return path_ + ".applying"; }
  std::optional<FileStamp> host_stamp() const;
  std::string host_record_path() const { return path_ + ".host-revision"; }

  // The operator's unapplied changes, with the revision they were based on.
  Result<std::optional<StoredSettings>> load_draft() const;
  Result<void> save_draft(const Draft& draft, const std::vector<RotationEntry>& rotation,
                          std::uint64_t base) const;
  Result<void> discard_draft() const;

 private:
  void remove_stale_temporaries() const;

  std::string path_;
  std::string draft_path_;
};

// A draft file name for an account: characters other than letters, digits,
// '.', '_' and '-' become '_', so no name leads out of the folder.
std::string draft_file_name(std::string_view account);

// GUI_SESSION_SETTINGS when set, else tessarin/gui-session.json under
// $XDG_STATE_HOME, else under ~/.local/state. Empty when none can be made.
std::string settings_path(const char* explicit_path, const char* state_home, const char* home);

}  // namespace tessarin::helper
