/*
 * Turns version text into numbers and pre-release identifiers, and orders the results. Parsing
 * cuts the text from the right, build metadata first and then the pre-release, and validates each
 * piece. The ordering relies on that validation, since it compares numeric identifiers by length.
 */
#include "host/native_update/version.h"

#include <algorithm>
#include <charconv>

namespace tessarin::native_update {

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Accepts "0" but not "00". The digits test rules out signs and empty text, and from_chars reports
// values above 64 bits as an error.
bool parse_number(std::string_view text, std::uint64_t& number) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// Empty parts are kept, so "a..b" gives three parts and empty text gives one; callers reject them
// through their own checks.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Numeric identifiers are never converted, so they may exceed 64 bits: "2" is below "11" because
// it is shorter.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, a longer number is a larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Byte order, so capitals come before small letters: "Beta" is below "alpha".
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) {
      return order;
    }
  }
  // When all shared identifiers are equal, the longer list is newer: alpha is below alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

Result<Version> parse_version(std::string_view text) {
  // Holds the original text, whatever is cut off later, and quotes at most 64 bytes of it.
  const auto invalid = [text] {
    return fail("Invalid release version \"" + std::string(text.substr(0, 64)) + "\"");
  };

  std::string_view core = text;
  // The plus is sought before the hyphen because build metadata may contain hyphens: "1.0.0+a-b"
  // has no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(core.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return invalid();
    }
    core = core.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    // Tells "0.1.0-", whose empty identifier is rejected below, from "0.1.0", which has no
    // pre-release.
    has_pre = true;
  }

  const auto numbers = split(core, '.');
  if (numbers.size() != 3) return invalid();
  Version version;
  if (!parse_number(numbers[0], version.major) || !parse_number(numbers[1], version.minor) ||
      !parse_number(numbers[2], version.patch)) {
    return invalid();
  }
  if (has_pre) {
    for (const auto part : split(pre, '.')) {
      if (!is_identifier(part)) return invalid();
      if (is_digits(part) && part.size() > 1 && part.front() == '0') return invalid();
      version.pre_release.emplace_back(part);
    }
  }
  return version;
}

}  // namespace tessarin::native_update
