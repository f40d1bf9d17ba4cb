// The session's side of the settings store: what is applied, the operator's
// unapplied changes, and Apply with its checks.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "helper/diagnostics.h"
#include "helper/session_store.h"

namespace tessarin::helper {

namespace {

constexpr const char* applying_notice = "Applying the settings to the game host…";
constexpr const char* restored_notice = "Unapplied changes restored";
constexpr const char* empty_rotation_error =
    "The rotation has no game: add one before applying the settings";

constexpr const char* unreadable_notice =
    "The stored settings cannot be read, so the defaults are shown: they are not what the game "
    "host runs";

constexpr const char* missing_notice =
    "The settings file is missing, so the defaults are shown: they are not what the game host "
    "runs";

constexpr const char* busy_error =
    "The game host is still taking the last settings: Apply again when it is done";

std::string no_host_notice(std::uint64_t revision) {
  return "Settings saved as revision " + std::to_string(revision) +
         "; no game host is configured, so no game was changed";
}

std::string not_taken_notice(std::uint64_t revision, const std::string& reason) {
  return "The game host did not take revision " + std::to_string(revision) + ": " + reason;
}

std::string refused_notice(std::uint64_t revision) {
  return "Not applied: another operator applied revision " + std::to_string(revision) +
         " meanwhile. Your changes are kept; Apply again to replace those settings";
}

std::string not_running_notice(std::uint64_t stored, std::uint64_t running) {
  return "Revision " + std::to_string(stored) + " is stored, but the game host runs revision " +
         std::to_string(running) + ": Apply to hand the stored settings over again";
}

std::string not_known_notice(std::uint64_t stored, const std::string& reason) {
  return "Revision " + std::to_string(stored) +
         " is stored, but which revision the game host runs is not known (" + reason +
         "): Apply to hand the stored settings over again";
}

std::string newer_notice(std::uint64_t revision) {
  return "Another operator applied revision " + std::to_string(revision) +
         "; Apply would replace those settings with yours";
}

}  // namespace

SessionStore::SessionStore(SessionCore& core, std::optional<SettingsStore> store,
                           std::shared_ptr<GameHost> host, std::optional<AuditLog> audit,
                           AuditOperator by)
    : core_(core),
      draft_(core.draft),
      rotation_(core.rotation),
      limits_(core.limits),
      clock_(core.clock),
      save_error_(core.save_error),
      store_(std::move(store)),
      host_(std::move(host)),
      audit_(std::move(audit)),
      operator_(std::move(by)) {}

void SessionStore::start() {
  applied_ = copy_settings(draft_, rotation_);
  // Without a game host no revision runs anywhere, and none is claimed to.
  if (!host_) applied_revision_ = 0;
  if (store_) load_store();
  kept_ = copy_settings(draft_, rotation_);
}

void SessionStore::load_store() {
  // An Apply whose helper was killed before the game host answered is told
  // of before anything is shown as running.
  if (auto pending = store_->load_applying(); !pending || *pending) {
    if (auto turn = store_->take_apply_turn()) settle_interrupted_apply();
  }
  auto stored = store_->load();
  if (!stored) {
    // The file stays as it is; the next Apply moves it aside before writing.
    store_problem_ = stored.error() +
                     ". The defaults are shown; the next Apply keeps that file beside the new one";
    diagnose(stored.error());
    // The defaults are no revision anyone applied: they count from the
    // highest one seen, and are said not to be what the game host runs.
    settings_revision_ = base_revision_ =
        std::max<std::uint64_t>(1, store_->highest_revision(audited_revision()));
    unapplied_notice_ = unreadable_notice;
  } else if (!*stored) {
    // No file, yet other records name revisions: it was removed. As for an
    // unreadable one, the defaults are not what the host runs.
    if (const std::uint64_t seen = store_->highest_revision(audited_revision()); seen > 0) {
      settings_revision_ = base_revision_ = seen;
      unapplied_notice_ = missing_notice;
    }
  } else {
    applied_ = copy_settings((*stored)->draft, (*stored)->rotation);
    draft_ = std::move((*stored)->draft);
    rotation_ = std::move((*stored)->rotation);
    settings_revision_ = base_revision_ = (*stored)->revision;
  }
  store_stamp_ = store_->stamp();
  read_host_revision();

  // Settings written under older rules are shown as today's rules have them,
  // as a change that only the operator's Apply makes.
  conform_draft(draft_, limits_);
  if (const auto changes = settings_changes(applied_, copy_settings(draft_, rotation_));
      !changes.empty()) {
    unapplied_notice_ = "The stored settings break today's rules and are shown changed (" +
                        change_names(changes) + "); Apply to keep the changes";
  }

  auto kept = store_->load_draft();
  if (!kept) {
    diagnose(kept.error());
    set_error(kept.error());
  } else if (*kept) {
    Draft draft = std::move((*kept)->draft);
    conform_draft(draft, limits_);
    if (!same_settings(draft, (*kept)->rotation, applied_)) {
      draft_ = std::move(draft);
      rotation_ = std::move((*kept)->rotation);
      base_revision_ = (*kept)->revision;
      unapplied_notice_ = restored_notice;
    }
  }
}

// What the game host runs, as recorded beside the settings. A store without
// the record predates it: what its file holds counts as running.
void SessionStore::read_host_revision() {
  if (!host_) {
    // Without a game host no revision runs anywhere.
    applied_revision_ = 0;
    host_record_problem_.clear();
    return;
  }
  auto recorded = store_->load_host_revision();
  host_stamp_ = store_->host_stamp();
  if (!recorded) {
    if (host_record_problem_ != recorded.error()) diagnose(recorded.error());
    host_record_problem_ = recorded.error();
    applied_revision_ = 0;
    return;
  }
  host_record_problem_.clear();
  applied_revision_ = *recorded ? **recorded : settings_revision_;
}

// Another helper may have applied settings, or its game host taken them,
// since this one looked.
void SessionStore::refresh_from_store(bool editing) {
  if (!store_) return;
  if (store_->host_stamp() != host_stamp_) read_host_revision();
  auto stamp = store_->stamp();
  if (!stamp || stamp == store_stamp_) return;
  auto stored = store_->load();
  if (!stored || !*stored) return;  // the next Apply deals with it
  store_stamp_ = stamp;
  const std::uint64_t revision = (*stored)->revision;
  if (revision == settings_revision_) return;
  // Untouched settings simply follow what is applied now.
  const bool untouched = base_revision_ == settings_revision_ && unapplied_notice_.empty() &&
                         !editing && same_settings(draft_, rotation_, applied_);
  applied_ = copy_settings((*stored)->draft, (*stored)->rotation);
  // Whether the other helper's game host took them, its record says.
  settings_revision_ = revision;
  read_host_revision();
  host_notice_.clear();
  apply_notice_.clear();
  if (untouched) {
    draft_ = std::move((*stored)->draft);
    rotation_ = std::move((*stored)->rotation);
    conform_draft(draft_, limits_);
    base_revision_ = revision;
    kept_ = copy_settings(draft_, rotation_);
  }
}

// Unapplied changes are written whenever they change, so a helper that ends
// for any reason gives them back at its next start.
void SessionStore::keep_draft(bool choosing) {
  if (!store_ || choosing || same_settings(draft_, rotation_, kept_)) return;
  auto written = same_settings(draft_, rotation_, applied_) && base_revision_ == settings_revision_
                     ? store_->discard_draft()
                     : store_->save_draft(draft_, rotation_, base_revision_);
  if (!written) {
    diagnose(written.error());
    // An Apply that failed on the same store says why first.
    if (core_.error.empty() && save_error_.empty()) set_error(written.error());
    return;
  }
  kept_ = copy_settings(draft_, rotation_);
}

void SessionStore::apply_settings() {
  if (rotation_.empty()) return set_error(empty_rotation_error);
  if (applying_) return set_error(busy_error);
  host_notice_.clear();
  apply_notice_.clear();
  std::uint64_t revision = settings_revision_ + 1;
  AuditEntry entry;
  entry.time_ms = clock_();
  entry.by = operator_;
  entry.revision_before = settings_revision_;
  entry.changes = settings_changes(applied_, copy_settings(draft_, rotation_));
  std::optional<SettingsStore::ApplyTurn> turn;
  if (store_) {
    // One Apply at a time per store, so the game host takes revisions in the
    // order they were saved and its record ends with the one it runs.
    auto taken = store_->take_apply_turn();
    if (!taken && taken.error() == SettingsStore::apply_busy) {
      apply_notice_ = taken.error();
      diagnose(taken.error());
      entry.outcome = AuditOutcome::refused;
      entry.reason = "another operator's Apply was still being taken by the game host";
      entry.revision_after = settings_revision_;
      return audit(entry);
    }
    Result<Commit> commit = fail(taken ? std::string() : taken.error());
    if (taken) {
      turn.emplace(std::move(*taken));
      settle_interrupted_apply();
      commit = store_->commit(draft_, rotation_, base_revision_, clock_(), audited_revision());
    }
    if (!commit) {
      // Nothing is claimed: the draft stays unapplied and the reason stays shown.
      save_error_ = commit.error();
      apply_notice_ = "Not applied: " + commit.error();
      diagnose(commit.error());
      entry.outcome = AuditOutcome::failed;
      entry.reason = commit.error();
      entry.revision_after = settings_revision_;
      audit(entry);
      return;
    }
    if (!commit->set_aside.empty()) {
      diagnose("the unreadable settings file was moved to " + commit->set_aside);
    }
    if (!commit->saved) {
      // Another helper's Apply came first. Show it as applied, keep this
      // operator's draft, and let a second Apply replace it on purpose.
      if (auto stored = store_->load(); stored && *stored) {
        applied_ = copy_settings((*stored)->draft, (*stored)->rotation);
      }
      store_stamp_ = store_->stamp();
      entry.revision_before = base_revision_;
      settings_revision_ = base_revision_ = commit->revision;
      read_host_revision();
      host_notice_.clear();
      unapplied_notice_ = refused_notice(commit->revision);
      entry.outcome = AuditOutcome::refused;
      entry.revision_after = commit->revision;
      entry.reason =
          "another operator applied revision " + std::to_string(commit->revision) + " first";
      audit(entry);
      if (auto kept = store_->save_draft(draft_, rotation_, base_revision_); !kept) {
        diagnose(kept.error());
      }
      kept_ = copy_settings(draft_, rotation_);
      return;
    }
    revision = commit->revision;
    store_stamp_ = store_->stamp();
    if (auto discarded = store_->discard_draft(); !discarded) diagnose(discarded.error());
  }
  applied_ = copy_settings(draft_, rotation_);
  kept_ = copy_settings(draft_, rotation_);
  settings_revision_ = base_revision_ = revision;
  unapplied_notice_.clear();
  save_error_.clear();
  store_problem_.clear();
  host_notice_.clear();
  entry.revision_after = revision;
  if (!host_ || !store_) {
    // The store is all there is: no game host runs the settings, so none is
    // claimed to, and the notice that says so stays shown.
    host_notice_ = no_host_notice(revision);
    entry.outcome = AuditOutcome::saved;
    return audit(entry);
  }
  // Noted before the command starts, so a helper killed while it runs leaves
  // word for the next one.
  const SettingsStore::PendingApply pending{.revision_before = entry.revision_before,
                                            .revision = revision,
                                            .time_ms = entry.time_ms,
                                            .pid = static_cast<long>(::getpid()),
                                            .login = operator_.login,
                                            .client = operator_.client,
                                            .key = operator_.fingerprint};
  if (auto marked = store_->mark_applying(pending); !marked) diagnose(marked.error());
  if (auto started = host_->start_apply(store_->path()); !started) {
    host_notice_ = not_taken_notice(revision, started.error());
    diagnose(host_notice_);
    entry.outcome = AuditOutcome::failed;
    entry.reason = started.error();
    audit(entry);
    if (auto cleared = store_->clear_applying(); !cleared) diagnose(cleared.error());
    return;
  }
  applying_ = revision;
  applying_entry_ = std::move(entry);
  if (turn) turn_.emplace(std::move(*turn));
}

// Under the Apply turn: an Apply noted as in progress whose helper is gone.
// Nobody can say whether the game host took it, so that is what is said, in
// the audit log and, through the host's record, to every operator until an
// Apply succeeds.
void SessionStore::settle_interrupted_apply() {
  auto pending = store_->load_applying();
  if (!pending) return diagnose(pending.error());
  if (!*pending) return;
  const SettingsStore::PendingApply& left = **pending;
  const std::string why = "the helper applying revision " + std::to_string(left.revision) +
                          ", process " + std::to_string(left.pid) +
                          ", ended before the game host answered";
  diagnose(why);
  AuditEntry entry;
  entry.time_ms = clock_();
  entry.outcome = AuditOutcome::unknown;
  entry.by = {left.login, left.client, left.key};
  entry.revision_before = left.revision_before;
  entry.revision_after = left.revision;
  entry.reason = why;
  audit(entry);
  if (auto recorded = store_->record_host_unknown(left.revision, why); !recorded) {
    diagnose(recorded.error());
  }
  if (auto cleared = store_->clear_applying(); !cleared) diagnose(cleared.error());
}

std::uint64_t SessionStore::audited_revision() const {
  return audit_ ? AuditLog::highest_revision(audit_->path()) : 0;
}

SessionStore::~SessionStore() {
  while (applying_) {
    take_apply_outcome();
    if (applying_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void SessionStore::audit(const AuditEntry& entry) {
  if (!audit_) return;
  if (auto written = audit_->write(entry); !written) diagnose(written.error());
}

void SessionStore::take_apply_outcome() {
  auto outcome = host_->apply_outcome();
  if (!outcome) return;
  const std::uint64_t revision = *applying_;
  applying_.reset();
  AuditEntry entry = std::move(applying_entry_);
  if (outcome->applied) {
    applied_revision_ = revision;
    host_record_problem_.clear();
    if (store_) {
      if (auto recorded = store_->record_host_revision(revision); !recorded) {
        diagnose(recorded.error());
      }
      host_stamp_ = store_->host_stamp();
    }
    entry.outcome = AuditOutcome::applied;
  } else {
    host_notice_ = not_taken_notice(revision, outcome->reason);
    diagnose(host_notice_);
    entry.outcome = AuditOutcome::failed;
    entry.reason = outcome->reason;
  }
  audit(entry);
  if (store_) {
    if (auto cleared = store_->clear_applying(); !cleared) diagnose(cleared.error());
  }
  turn_.reset();
}

bool SessionStore::host_running() {
  // Without a status command the helper claims what it always has.
  if (!host_) return true;
  return host_->running().value_or(true);
}

nlohmann::json SessionStore::applied_revision() const {
  if (applied_revision_ != 0) return applied_revision_;
  return host_ ? "unknown" : "none";
}

std::uint64_t SessionStore::shown_base_revision() const {
  // No revision at all while the draft is marked as not applied, so the
  // document shows the notice.
  return unapplied_notice_.empty() ? base_revision_ : 0;
}

std::string SessionStore::notice() const {
  if (!apply_notice_.empty()) return apply_notice_;
  if (!unapplied_notice_.empty()) return unapplied_notice_;
  if (applying_) return applying_notice;
  if (!host_notice_.empty()) return host_notice_;
  if (!host_) {
    // Nothing runs the settings: only another operator's Apply is worth a word.
    if (base_revision_ != settings_revision_) return newer_notice(settings_revision_);
    return {};
  }
  // Said until an Apply succeeds, even across restarts of the helper.
  if (!host_record_problem_.empty())
    return not_known_notice(settings_revision_, host_record_problem_);
  if (base_revision_ == settings_revision_ && applied_revision_ != settings_revision_) {
    return not_running_notice(settings_revision_, applied_revision_);
  }
  if (base_revision_ != applied_revision_) return newer_notice(settings_revision_);
  return {};
}

}  // namespace tessarin::helper
