#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "host/native_update/version.h"

namespace tessarin::native_update {

// The release manifest at the release endpoint: a `version`, optional `notes`
// and `pub_date`, and the installer for each target, either in a `platforms`
// object keyed by target name or as `url` and `signature` at the top level.
struct Manifest {
  std::string version_text;
  Version version;
  std::string notes;
  std::string pub_date;
  nlohmann::json document;  // kept for installer_for
};

// Where the installer for one target lies and its signature file's text
// (decoded from the manifest's Base64).
struct InstallerEntry {
  std::string url;
  std::string signature_file;
};

// Reads the version and the optional texts; the installers are looked up
// only once a release is known to be newer.
Result<Manifest> parse_manifest(std::string_view text);

// The installer for `target`: the `platforms` entry when there is a
// `platforms` object, else the top-level `url` and `signature`.
Result<InstallerEntry> installer_for(const Manifest& manifest, std::string_view target);

}  // namespace tessarin::native_update
