#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/secret_string.h"

namespace tessarin::helper {

struct TdmSettings {
  int minutes = 0;
  int rounds = 0;
  int tickets = 0;
};

// Weapons 0 to 95 and items from 96 on: sixteen bytes hold every weapon number.
inline constexpr std::size_t weapon_mask_size = 16;

struct CommonSettings {
  int max_characters = 0;
  bool friendly_fire = false;
  bool lock_on = false;
  bool enemy_nametags = false;
  bool silent_mode = false;
  bool auto_assign_teams = false;
  bool switch_positions = false;
  int team_kill_limit = 0;  // 0 disables the kick
  int idle_minutes = 0;     // 0 disables the kick
  // Bit n mod 8 of element n div 8 restricts weapon n; bit 0 of element 0 is
  // the restriction switch itself.
  std::vector<std::uint8_t> weapon_mask;
};

// The game settings being edited. The password stays in the helper: replies
// carry only its length.
struct Draft {
  std::string name;
  SecretString password;
  int condition = 0;  // stance 0 to 4
  std::string comment;
  std::optional<int> briefing_minutes;  // absent: common settings unavailable
  std::optional<TdmSettings> tdm;
  std::optional<CommonSettings> common;
};

// The settings a fresh session starts from.
Draft default_draft();

// The draft as the session reply carries it.
nlohmann::json draft_reply(const Draft& draft);

// One game of the rotation: a rule number, a catalog map id, and whether it
// is played with depot points (marked "DP").
struct RotationEntry {
  int rule = 1;
  int map = 1;
  bool drebin = false;
  bool operator==(const RotationEntry&) const = default;
};

inline constexpr std::size_t max_rotation = 15;

std::vector<RotationEntry> default_rotation();
nlohmann::json rotation_reply(const std::vector<RotationEntry>& rotation);

// A value's range and step as the catalog's field rows give them.
struct Limit {
  int min = 0;
  int max = 0;
  int step = 1;
  int clamp(int value) const;
  // One step down (-1) or up (1), held at the ends.
  int stepped(int value, int direction) const;
};

// The limits of every number the draft holds.
struct SettingLimits {
  Limit minutes, rounds, tickets;
  Limit max_characters, briefing_minutes, team_kill_limit, idle_minutes;
};

class Catalog;

// Read from the Team Deathmatch rule screen and the common settings screen.
Result<SettingLimits> setting_limits(const Catalog& catalog);

// Brings every number of the draft within its limits.
void clamp_draft(Draft& draft, const SettingLimits& limits);

}  // namespace tessarin::helper
