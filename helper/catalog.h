#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tessarin::helper {

// Replaces every "@<n>" string in `tree` by entry n of `pool`. Pool entries are
// taken as they are (they hold no references themselves); a reference past the
// end of the pool is an error.
Result<nlohmann::json> resolve_pool(const nlohmann::json& pool, const nlohmann::json& tree);

// The game's option screens and maps, the same file the document carries, so
// row numbers, choices and weapon bits mean the same on both sides.
class Catalog {
 public:
  // The string-pool form: {"pool": [...], "tree": {...}}.
  static Result<Catalog> parse(std::string_view text);
  static Result<Catalog> load(const std::string& path);

  // A screen by its name without "catalog/"; null when there is none.
  const nlohmann::json* screen(std::string_view name) const;
  // A map record by id; null when there is none.
  const nlohmann::json* map(int id) const;

 private:
  explicit Catalog(nlohmann::json tree) : tree_(std::move(tree)) {}
  nlohmann::json tree_;
};

// The restriction bit a weapon row stands for: "weapon-info-w<W>-<P>" in its
// `details` gives W, "weapon-info-i<I>-<P>" gives 96 + I; anything else none.
std::optional<int> weapon_number(const nlohmann::json& row);

// The screen a page name shows: the rest of a "catalog/" name.
std::optional<std::string_view> screen_name(std::string_view page);

// A row's member as text, empty when absent or not a string.
std::string_view row_text(const nlohmann::json& row, const char* member);

}  // namespace tessarin::helper
