#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "host/native_update/https_client.h"
#include "host/native_update/manifest.h"
#include "host/native_update/minisign.h"
#include "host/native_update/platform.h"
#include "host/native_update/release_url.h"

namespace tessarin::native_update {

// What the signed-update facility is built with.
struct UpdaterSettings {
  std::string public_key;       // the built-in form: see parse_public_key
  std::string current_version;  // the running version; only newer releases are offered
  std::string target;           // the platforms key, e.g. "linux-x86_64"
  std::string arch;
  std::string bundle_type;
  std::chrono::milliseconds timeout{30000};
  // A download that has run longer than twice the time-out must have averaged
  // at least this many bytes a second (a slow line passes; a trickle does not).
  std::uint64_t min_download_rate = 4096;
  std::string ca_file;  // empty: the system's trust store; tests trust their own CA
  std::size_t max_manifest_bytes = std::size_t{1} << 20;
  std::size_t max_installer_bytes = std::size_t{512} << 20;
};

// A newer release than the running one, with its installer.
struct Update {
  std::string version;
  std::string notes;
  std::string pub_date;
  InstallerEntry installer;
};

// The quiet switch that every installer gets before the extra arguments.
inline constexpr std::string_view quiet_switch = "/S";

// The signed-update facility: fetches the release manifest from one endpoint,
// downloads a newer installer, verifies its minisign signature with the
// built-in key and starts it.
class Updater {
 public:
  // Fails with "Invalid update public key", an invalid running version or a
  // release endpoint that is no credential-free HTTPS URL.
  static Result<Updater> build(const UpdaterSettings& settings, std::string endpoint,
                               std::vector<std::string> installer_args,
                               std::shared_ptr<Platform> platform);

  // Fetches the manifest; nothing when it offers no newer release.
  Result<std::optional<Update>> check() const;

  // The installer's bytes; `on_chunk` hears of each chunk as it arrives.
  Result<std::string> download(const Update& update, const ChunkCallback& on_chunk) const;

  // Verifies the signature over `bytes`, stores them as an executable in a
  // private folder and starts it with the quiet switch and the extra
  // arguments, then ends the program. Nothing runs unless the signature holds
  // and its trusted comment names this release's version and this target.
  Result<void> install(const Update& update, std::string_view bytes) const;

 private:
  Updater() = default;

  UpdaterSettings settings_;
  PublicKey key_;
  Version current_;
  std::string endpoint_;  // placeholders filled
  std::vector<std::string> installer_args_;
  std::shared_ptr<Platform> platform_;
  HttpsOptions https_;
};

}  // namespace tessarin::native_update
