#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "host/host_events.h"
#include "host/native_update/platform.h"
#include "host/native_update/updater.h"
#include "link/link.h"

namespace tessarin::native_update {

inline constexpr const char* no_feed_configured = "No native release feed configured";
inline constexpr const char* application_is_current = "Native application is current";
inline constexpr const char* invalid_release_feed = "Invalid native release feed";
inline constexpr const char* missing_application_directory = "Missing application directory";

// How the command updates: the facility's settings and the operating system.
struct NativeUpdateSetup {
  UpdaterSettings settings;
  std::shared_ptr<Platform> platform;
};

// The built-in public key, the running version, this build's target, the
// 30-second time-out, the system's trust store and the system's platform.
NativeUpdateSetup built_in_setup();

// The command: asks the helper for its release feed under the link lock, then
// without it checks the feed and lets the facility fetch, download (sending
// "update-progress" events), verify and start a newer installer, which ends
// the program. Answers a status text when there is nothing to install.
Result<std::string> native_update(link::LinkSlot& slot, host::HostEvents& events,
                                  const NativeUpdateSetup& setup);

}  // namespace tessarin::native_update
