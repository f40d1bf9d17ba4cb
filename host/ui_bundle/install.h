#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/failable_lock.h"
#include "core/json_text.h"
#include "core/result.h"
#include "host/host_events.h"
#include "host/ui_bundle/serve.h"
#include "host/ui_bundle/validate.h"
#include "link/link.h"

namespace tessarin::host {

// Offers that could not be taken: a transfer that did not arrive in the
// exchange limit (a large bundle on a slow link) would fail the same way at
// every check and hold the link for the whole limit each time, so the offer
// made for this known version is not asked for again until `next_try`; each
// further failure doubles the wait, up to an hour. The helper's offer answers
// to the version the program holds (the offered version itself comes with the
// end of the response, which a failed transfer never reaches), so that
// version keys it; a new installed version or a transfer that succeeds clears it.
struct FetchBackOff {
  std::string known_version;
  unsigned failures = 0;
  std::chrono::steady_clock::time_point next_try{};
};

inline constexpr std::chrono::seconds fetch_retry_period{30};
inline constexpr std::chrono::seconds fetch_retry_limit{3600};

// The wait after the n-th failure in a row (n >= 1): past the next check,
// 60 s, then doubling, at most an hour.
std::chrono::seconds fetch_retry_wait(unsigned failures);

using SteadyNow = std::chrono::steady_clock::time_point (*)();

// The installed UI bundles: the one the asset origin serves in place of the
// embedded files and the one a rollback restores, shared by sync_ui, resume,
// the origin's response hook and the rollback watchdogs. It outlives every
// document, which is how an install meets the reloaded document's confirmation.
//
// A bundle's life: sync_ui asks the helper for it, validate_ui_bundle checks
// it, install_bundle puts it in place with a watchdog, the reloaded document's
// resume confirms it (confirm_install), and without that confirmation the
// watchdog rolls it back (roll_back_unconfirmed).
struct InstalledBundles {
  UiBundle current;
  UiBundle previous;             // what a rollback restores
  std::string rejected_version;  // never installed again
  bool reload_pending = false;   // from an install until its confirmation or rollback
  // Names the latest install, so that a watchdog judges its own install alone.
  std::uint64_t install_serial = 0;
  FetchBackOff back_off;
};

using BundleSlot = FailableLock<InstalledBundles>;
std::shared_ptr<BundleSlot> make_bundle_slot();

inline constexpr std::chrono::milliseconds rollback_delay{15000};
inline constexpr std::string_view progress_event = "update-progress";

// The command: asks the helper for a newer bundle over the installed link and
// installs a valid one; true when the document must reload. Never holds the
// link lock and the bundle slot at the same time. While an offer that could
// not be taken is backed off (FetchBackOff), it answers false without asking.
Result<bool> sync_ui(link::LinkSlot& slot, const std::shared_ptr<BundleSlot>& bundles,
                     const std::shared_ptr<HostEvents>& events,
                     std::chrono::milliseconds delay = rollback_delay,
                     SteadyNow now = &std::chrono::steady_clock::now);

// The steps of sync_ui.

// The "ui" request under the link lock, with "downloading" events while the
// response arrives and one "idle" event once the exchange is over. A failed
// lock or an empty slot sends nothing, no event either, and leaves `sent` false.
Result<JsonText> request_ui_bundle(link::LinkSlot& slot, const std::string& known_version,
                                   HostEvents& events, bool* sent = nullptr);

// Validates the helper's answer and installs it unless an install still waits
// for its confirmation or the bundle was rolled back before; true when installed,
// with its rollback watchdog started.
Result<bool> install_offered_bundle(const JsonText& offered,
                                    const std::shared_ptr<BundleSlot>& bundles,
                                    const std::shared_ptr<HostEvents>& events,
                                    std::chrono::milliseconds delay = rollback_delay);

// The install step alone, under the slot's lock: the serial of the new install,
// or nothing when it is refused.
Result<std::optional<std::uint64_t>> install_bundle(BundleSlot& bundles, UiBundle bundle);

// The reloaded document has reported in: the pending install stays, and its
// watchdog finds nothing to roll back.
Result<void> confirm_install(BundleSlot& bundles);

// What a watchdog does once its delay is over: rolls back the install with
// this serial if nothing has confirmed it, then reloads the main window.
// True when it rolled back.
bool roll_back_unconfirmed(BundleSlot& bundles, HostEvents& events, std::uint64_t install_serial);

// A file of the current bundle by the asset origin's lookup key (already
// normalised by AssetOrigin::request_path), copied under the lock. Nothing
// when the current bundle lacks the path or the lock has failed: the embedded
// response then stays.
std::optional<ReplacementFile> find_bundle_file(BundleSlot& bundles, std::string_view path);

// The origin's response hook over the installed bundles.
ResponseHook serve_installed_bundle(std::shared_ptr<BundleSlot> bundles);

}  // namespace tessarin::host
