/*
 * Supplies the default draft and rotation, writes both as JSON, and keeps a draft's numbers inside
 * the ranges the catalog gives. setting_limits collects those ranges from catalog rows by way of
 * row_limit, and clamp_draft applies them through Limit. The limits must therefore be read before
 * a draft can be clamped. Parts of a draft that are not set are left out of the JSON and are not
 * filled in by clamping.
 */
#include "helper/draft.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "helper/catalog.h"

namespace tessarin::helper {

namespace {

// Characters, not bytes: UTF-8 continuation bytes are not counted.
std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // A continuation byte has 10 as its top two bits. The two bytes C3 A9 count once: C3 masks to
    // C0 and is counted, A9 masks to 80 and is not.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

Draft default_draft() {
  Draft draft;
  draft.name = "Tessarin";
  draft.comment = "Reference session";
  draft.briefing_minutes = 3;
  draft.tdm = TdmSettings{.minutes = 10, .rounds = 3, .tickets = 50};
  draft.common = CommonSettings{
      .max_characters = 16,
      .friendly_fire = false,
      .lock_on = true,
      .enemy_nametags = true,
      .silent_mode = false,
      .auto_assign_teams = true,
      .switch_positions = false,
      .team_kill_limit = 3,
      .idle_minutes = 5,
      .weapon_mask = std::vector<std::uint8_t>(weapon_mask_size, 0),
  };
  return draft;
}

nlohmann::json draft_reply(const Draft& draft) {
  // The password goes out only as its length in characters, never as text.
  nlohmann::json reply = {
      {"name", draft.name},
      {"password_length", count_characters(draft.password.view())},
      {"condition", draft.condition},
      {"comment", draft.comment},
  };
  // An unset optional adds no key at all, so a reader has to test for the key and not for null.
  if (draft.briefing_minutes) reply["briefing_minutes"] = *draft.briefing_minutes;
  if (const auto& tdm = draft.tdm) {
    reply["tdm"] = {{"minutes", tdm->minutes}, {"rounds", tdm->rounds}, {"tickets", tdm->tickets}};
  }
  if (const auto& common = draft.common) {
    // The mask becomes an array of numbers, one for each byte.
    reply["common"] = {
        {"max_characters", common->max_characters},
        {"friendly_fire", common->friendly_fire},
        {"lock_on", common->lock_on},
        {"enemy_nametags", common->enemy_nametags},
        {"silent_mode", common->silent_mode},
        {"auto_assign_teams", common->auto_assign_teams},
        {"switch_positions", common->switch_positions},
        {"team_kill_limit", common->team_kill_limit},
        {"idle_minutes", common->idle_minutes},
        {"weapon_mask", common->weapon_mask},
    };
  }
  return reply;
}

std::vector<RotationEntry> default_rotation() {
  return {
      {.rule = 1, .map = 1, .drebin = false},
      {.rule = 0, .map = 4, .drebin = true},
      {.rule = 1, .map = 9, .drebin = false},
  };
}

nlohmann::json rotation_reply(const std::vector<RotationEntry>& rotation) {
  // Starting from an array makes an empty rotation come out as [] and not as null.
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& entry : rotation) {
    entries.push_back({{"rule", entry.rule}, {"map", entry.map}, {"drebin", entry.drebin}});
  }
  return entries;
}

int Limit::clamp(int value) const {
  // std::clamp is undefined when the upper bound is below the lower. Raising the upper bound
  // avoids that: with min 5 and max 3 each value becomes 5.
  return std::clamp(value, min, std::max(min, max));
}

int Limit::stepped(int value, int direction) const {
  // Clamping first makes a value outside the range step from the nearest end. With range 1 to 10
  // and step 2, 50 stepped down gives 10 - 2 = 8, and 10 stepped up gives 12, cut back to 10. A
  // step of 0 or less counts as 1.
  return clamp(clamp(value) + direction * std::max(1, step));
}

namespace {

// With a label the row number is ignored, and without one the row is found by position. The first
// match decides.
Result<Limit> row_limit(const Catalog& catalog, const char* screen_name, std::size_t row,
                        std::string_view label) {
  const nlohmann::json* screen = catalog.screen(screen_name);
  if (screen == nullptr) return fail(std::string("Catalog has no screen ") + screen_name);
  const auto& rows = (*screen)["rows"];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows are found by label on rule screens, whose fields differ per rule.
    const bool wanted = label.empty() ? i == row : row_text(rows[i], "label") == label;
    if (!wanted) continue;
    const auto limits = rows[i].find("limits");
    // Leaving the loop leads to the error below, so a matching row without limits does not fall
    // through to a later one.
    if (limits == rows[i].end() || !limits->is_object()) break;
    const auto number = [&](const char* name, int fallback) {
      const auto found = limits->find(name);
      return found != limits->end() && found->is_number_integer() ? found->get<int>() : fallback;
    };
    // Both ends are required, while a missing step becomes 1.
    if (!limits->contains("min") || !limits->contains("max")) break;
    return Limit{.min = number("min", 0), .max = number("max", 0), .step = number("step", 1)};
  }
  return fail(std::string("Catalog screen ") + screen_name + " has no limits for " +
              (label.empty() ? "row " + std::to_string(row) : std::string(label)));
}

}  // namespace

Result<SettingLimits> setting_limits(const Catalog& catalog) {
  SettingLimits limits;
  // Ties each limit to its place in the catalog. The entries without a label depend on the row
  // order of "common-readonly", so a row inserted there shifts these numbers. The 0 beside a label
  // is not used.
  const struct {
    Limit* into;
    const char* screen;
    std::size_t row;
    std::string_view label;
  } wanted[] = {
      {&limits.minutes, "rule-1", 0, "Round Time"},
      {&limits.rounds, "rule-1", 0, "Number of Rounds"},
      {&limits.tickets, "rule-1", 0, "Starting Number of Tickets"},
      {&limits.max_characters, "common-readonly", 1, {}},
      {&limits.briefing_minutes, "common-readonly", 2, {}},
      {&limits.team_kill_limit, "common-readonly", 17, {}},
      {&limits.idle_minutes, "common-readonly", 18, {}},
  };
  for (const auto& item : wanted) {
    auto limit = row_limit(catalog, item.screen, item.row, item.label);
    // One missing range fails the whole set, so no limit is left at its default unnoticed.
    if (!limit) return fail(limit.error());
    *item.into = *limit;
  }
  return limits;
}

void clamp_draft(Draft& draft, const SettingLimits& limits) {
  // The range of condition is fixed here and does not come from the catalog.
  draft.condition = std::clamp(draft.condition, 0, 4);
  if (draft.briefing_minutes)
    draft.briefing_minutes = limits.briefing_minutes.clamp(*draft.briefing_minutes);
  if (auto& tdm = draft.tdm) {
    tdm->minutes = limits.minutes.clamp(tdm->minutes);
    tdm->rounds = limits.rounds.clamp(tdm->rounds);
    tdm->tickets = limits.tickets.clamp(tdm->tickets);
  }
  if (auto& common = draft.common) {
    common->max_characters = limits.max_characters.clamp(common->max_characters);
    common->team_kill_limit = limits.team_kill_limit.clamp(common->team_kill_limit);
    common->idle_minutes = limits.idle_minutes.clamp(common->idle_minutes);
    // A short mask is filled up with zero bits, which mean not locked, and a long one is cut. The
    // weapon grid checks numbers against weapon_mask_size and then indexes the mask, so the length
    // has to match.
    common->weapon_mask.resize(weapon_mask_size, 0);
  }
}

}  // namespace tessarin::helper
