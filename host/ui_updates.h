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
#include "host/ui_bundle.h"
#include "link/link.h"

namespace tessarin::host {

// The UI bundles that the asset origin serves in place of the embedded files,
// shared by sync_ui, resume, the web-resource override and the rollback
// watchdogs. It outlives every document, which is how an install meets the
// reloaded document's resume.
struct Updates {
  UiBundle current;
  UiBundle previous;             // what a rollback restores
  std::string rejected_version;  // never installed again
  bool reload_pending = false;   // from an install until resume or the rollback
  // Names the latest install, so that a watchdog judges its own install alone.
  std::uint64_t install_serial = 0;
};

using AssetLock = FailableLock<Updates>;
std::shared_ptr<AssetLock> make_updates();

inline constexpr std::chrono::milliseconds rollback_delay{15000};
inline constexpr std::string_view progress_event = "update-progress";

// The command: asks the helper for a newer bundle over the installed link and
// installs a valid one; true when the document must reload. Never holds the
// link lock and the asset lock at the same time.
Result<bool> sync_ui(link::LinkSlot& slot, const std::shared_ptr<AssetLock>& assets,
                     const std::shared_ptr<HostEvents>& events,
                     std::chrono::milliseconds delay = rollback_delay);

// The steps of sync_ui.

// The "ui" request under the link lock, with "downloading" events while the
// response arrives and one "idle" event once the exchange is over. A failed
// lock or an empty slot sends nothing, no event either.
Result<JsonText> request_ui_bundle(link::LinkSlot& slot, const std::string& known_version,
                                   HostEvents& events);

// Validates the helper's answer and installs it unless an install still waits
// for its resume or the bundle was rolled back before; true when installed,
// with its rollback watchdog started.
Result<bool> install_offered_bundle(const JsonText& offered,
                                    const std::shared_ptr<AssetLock>& assets,
                                    const std::shared_ptr<HostEvents>& events,
                                    std::chrono::milliseconds delay = rollback_delay);

// The install step alone, under the asset lock: the serial of the new install,
// or nothing when it is refused.
Result<std::optional<std::uint64_t>> install_bundle(AssetLock& assets, UiBundle bundle);

// What a watchdog does once its delay is over: rolls back the install with
// this serial if no resume has confirmed it, then reloads the main window.
// True when it rolled back.
bool roll_back_unconfirmed(AssetLock& assets, HostEvents& events, std::uint64_t install_serial);

// A file of the current bundle for the web-resource override: its bytes
// (copied under the lock) and content type; served with "no-store".
struct BundleAsset {
  std::string bytes;
  std::string_view content_type;
};
inline constexpr std::string_view bundle_cache_control = "no-store";

// Looks up a request path of the asset origin (a query, if any, is ignored;
// no percent decoding): leading "/" removed, empty meaning "index.html".
// Nothing when the current bundle lacks the path or the lock has failed: the
// embedded response then stays.
std::optional<BundleAsset> find_bundle_asset(AssetLock& assets, std::string_view request_path);

}  // namespace tessarin::host
