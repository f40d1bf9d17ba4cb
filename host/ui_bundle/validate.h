#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "core/result.h"
#include "host/content_types.h"

namespace tessarin::host {

// A set of user-interface files that the session helper hands out: each file
// checked against its SHA-256 digest, the whole set named by the digest of its
// manifest text.

namespace errors {
inline constexpr const char* invalid_bundle = "Invalid UI bundle";
inline constexpr const char* unsupported_bundle = "Unsupported UI bundle";
inline constexpr const char* invalid_path = "Invalid UI asset path";
inline constexpr const char* invalid_encoding = "Invalid UI asset encoding";
inline constexpr const char* asset_hash_mismatch = "UI asset hash mismatch";
inline constexpr const char* release_hash_mismatch = "UI release hash mismatch";
}  // namespace errors

inline constexpr long long ui_bundle_protocol = 1;

struct UiBundle {
  std::string version;                                    // empty for the empty bundle
  std::map<std::string, std::string, std::less<>> files;  // path to bytes, in byte order

  bool empty() const noexcept { return version.empty() && files.empty(); }
};

// Path rules of a bundle file: relative, no empty or ".." segment, only
// letters, digits, "-", ".", "_" and "/", and an extension with a content type.
bool is_valid_asset_path(std::string_view path);

// One file of a bundle, checked as the bundle check checks each: its path,
// then its Base64 text, then its digest (lowercase hexadecimal SHA-256). The
// decoded bytes, or the error text the bundle fails with.
Result<std::string> check_ui_bundle_file(std::string_view path, std::string_view data,
                                         std::string_view sha256);

// Checks the helper's answer as a UI bundle; the first failing check decides
// the error text, and nothing is kept unless every file has passed.
Result<UiBundle> validate_ui_bundle(const JsonText& value);

// The bytes the validator keeps between bundles for its parser and its copy
// of the text.
std::size_t ui_bundle_scratch_bytes();

// Building blocks, also used by the benchmark's baseline.

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::array<char, 64> sha256_hex(std::string_view bytes);

}  // namespace tessarin::host
