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

// One settings file. It is replaced whole (a new file written, flushed to disk
// and renamed over the old one), so a crash leaves the old or the new settings,
// never a mix. File and folder are readable by their owner only.
class SettingsStore {
 public:
  explicit SettingsStore(std::string path) : path_(std::move(path)) {}

  const std::string& path() const noexcept { return path_; }

  // std::nullopt when there is no file yet.
  Result<std::optional<StoredSettings>> load() const;
  Result<void> save(const Draft& draft, const std::vector<RotationEntry>& rotation,
                    std::uint64_t revision) const;

 private:
  std::string path_;
};

// GUI_SESSION_SETTINGS when set, else tessarin/gui-session.json under
// $XDG_STATE_HOME, else under ~/.local/state. Empty when none can be made.
std::string settings_path(const char* explicit_path, const char* state_home, const char* home);

}  // namespace tessarin::helper
