#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/draft.h"

namespace tessarin::helper {

// A draft and rotation as one value, so the session can keep what is applied
// beside what is being edited.
struct Settings {
  Draft draft;
  std::vector<RotationEntry> rotation;
};

Settings copy_settings(const Draft& draft, const std::vector<RotationEntry>& rotation);
bool same_settings(const Draft& draft, const std::vector<RotationEntry>& rotation,
                   const Settings& other);

// One setting that differs, named by its path ("tdm.minutes", "rotation").
// A password's values are never given: both read "changed".
struct SettingChange {
  std::string setting;
  nlohmann::json before;
  nlohmann::json after;
};

std::vector<SettingChange> settings_changes(const Settings& before, const Settings& after);

// The names of settings_changes, joined for a notice ("name, tdm.minutes").
std::string change_names(const std::vector<SettingChange>& changes);

// Brings a draft read from outside within today's rules: texts to the
// characters and lengths the editor allows, numbers within their limits.
void conform_draft(Draft& draft, const SettingLimits& limits);

}  // namespace tessarin::helper
