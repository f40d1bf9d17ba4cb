#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tessarin::native_update {

// Texts of the address checks, shared by the command and the facility.
inline constexpr const char* invalid_release_url = "Invalid native release URL";
inline constexpr const char* credential_free_https_required =
    "Native releases require credential-free HTTPS URLs";

// Checks an address that the program will fetch from: it must parse as an
// absolute URL (else invalid_release_url) whose scheme is "https" and that
// carries no user name and no password (else credential_free_https_required;
// an empty user name or password counts as none).
Result<void> check_release_url(std::string_view url);

// What the placeholders of a release endpoint stand for.
struct Placeholders {
  std::string current_version;
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and
// "{{bundle_type}}" wherever they occur; other text stays as it is.
std::string fill_placeholders(std::string_view url, const Placeholders& values);

}  // namespace tessarin::native_update
