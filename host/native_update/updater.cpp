/*
 * Takes a release from an offer to a started installer. The build step validates the key, running
 * version and endpoint before any request is made; the later steps are const and read only what it
 * stored. A caller passes the Update from check to download, then that Update and the downloaded
 * bytes to install. Downloaded bytes are still unverified: the signature is checked in install,
 * before anything is written or started.
 */
#include "host/native_update/updater.h"

#include <span>
#include <utility>

#include "host/native_update/installer_file.h"
#include "host/native_update/trusted_comment.h"

namespace tessarin::native_update {

namespace {

constexpr std::string_view installer_name = "Tessarin-Control-setup";

}  // namespace

Result<Updater> Updater::build(const UpdaterSettings& settings, std::string endpoint,
                               std::vector<std::string> installer_args,
                               std::shared_ptr<Platform> platform) {
  Updater updater;
  auto key = parse_public_key(settings.public_key);
  if (!key) return fail(std::move(key.error()));
  auto current = parse_version(settings.current_version);
  if (!current) return fail(std::move(current.error()));
  if (auto checked = check_release_url(endpoint); !checked) return fail(std::move(checked.error()));

  updater.settings_ = settings;
  updater.key_ = *key;
  updater.current_ = std::move(*current);
  updater.endpoint_ = fill_placeholders(endpoint, {.current_version = settings.current_version,
                                                   .target = settings.target,
                                                   .arch = settings.arch,
                                                   .bundle_type = settings.bundle_type});
  updater.installer_args_ = std::move(installer_args);
  updater.platform_ = std::move(platform);
  updater.https_ = {.timeout = settings.timeout,
                    .min_rate = settings.min_download_rate,
                    .ca_file = settings.ca_file,
                    .user_agent = "Tessarin-Control/" + settings.current_version};
  return updater;
}

Result<std::optional<Update>> Updater::check() const {
  auto response = https_get(endpoint_, https_, Deadline::whole_request,
                            settings_.max_manifest_bytes, "Release manifest request");
  if (!response) return fail(std::move(response.error()));
  // Tested before the body is parsed, as a 204 answer carries none.
  if (response->status == 204) return std::optional<Update>();  // nothing published
  if (response->status != 200) {
    return fail("Release manifest request failed with HTTP status " +
                std::to_string(response->status));
  }

  auto manifest = parse_manifest(response->body);
  if (!manifest) return fail(std::move(manifest.error()));
  // Equal precedence counts as not newer: with 1.2.0 running, both 1.1.9 and 1.2.0+build.7 yield
  // no update.
  if (manifest->version <= current_) return std::optional<Update>();

  // Looked up only once the release is known to be newer, so a manifest without this target is no
  // error for a program that is up to date.
  auto installer = installer_for(*manifest, settings_.target);
  if (!installer) return fail(std::move(installer.error()));
  // Carries the version as the manifest wrote it, because install compares that text exactly with
  // the signed one; 1.2.0 and 1.2.0+a would not match there.
  return std::optional<Update>(Update{.version = std::move(manifest->version_text),
                                      .notes = std::move(manifest->notes),
                                      .pub_date = std::move(manifest->pub_date),
                                      .installer = std::move(*installer)});
}

Result<std::string> Updater::download(const Update& update, const ChunkCallback& on_chunk) const {
  auto response = https_get(update.installer.url, https_, Deadline::stall,
                            settings_.max_installer_bytes, "Installer download", on_chunk);
  if (!response) return fail(std::move(response.error()));
  if (response->status != 200) {
    return fail("Installer download failed with HTTP status " + std::to_string(response->status));
  }
  return std::move(response->body);
}

Result<void> Updater::install(const Update& update, std::string_view bytes) const {
  // A view, not a copy: the same bytes are verified and then written.
  const auto data = std::as_bytes(std::span(bytes.data(), bytes.size()));
  auto comment = verify_signature(key_, update.installer.signature_file, data);
  if (!comment) return fail(std::move(comment.error()));
  // A valid signature proves who signed, not which release was meant, so version and target are
  // checked too. Both checks come before the write, so a refusal leaves no file behind.
  if (auto meant = check_trusted_comment(*comment, update.version, current_, settings_.target);
      !meant) {
    return fail(std::move(meant.error()));
  }
  auto program = write_installer(data, installer_name);
  if (!program) return fail(std::move(program.error()));

  std::vector<std::string> args;
  args.emplace_back(quiet_switch);
  args.insert(args.end(), installer_args_.begin(), installer_args_.end());
  if (auto started = platform_->start_installer(*program, args); !started) {
    // The whole parent folder goes, so write_installer must give each installer a folder of its
    // own. The error code keeps a failed removal from throwing and hiding the start error.
    std::error_code ignored;
    std::filesystem::remove_all(program->parent_path(), ignored);
    return fail("Cannot start the installer: " + started.error());
  }
  // Reached only after a successful start; on failure the program keeps running and the caller
  // gets the error.
  platform_->end_program();
  return {};
}

}  // namespace tessarin::native_update
