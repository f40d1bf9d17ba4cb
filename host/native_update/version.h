#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessarin::native_update {

// A semantic version: MAJOR.MINOR.PATCH with optional pre-release
// identifiers; build metadata is kept out, as it never orders releases.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // empty for a release

  // Precedence: a pre-release comes before its release; identifiers compare
  // one by one, numeric ones as numbers and below any alphanumeric one.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Strict: no leading "v", no leading zeros, no empty identifiers.
Result<Version> parse_version(std::string_view text);

}  // namespace tessarin::native_update
