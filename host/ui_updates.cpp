#include "host/ui_updates.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

namespace tessarin::host {

namespace {

constexpr const char* asset_lock_failed = "Asset lock failed";
constexpr const char* not_connected = "Not connected";

// The document learns of transfers from these events alone; a failure to send
// one must not change the outcome of the update.
void emit_quietly(HostEvents& events, std::string payload) noexcept {
  try {
    events.emit(progress_event, std::move(payload));
  } catch (...) {
  }
}

std::string downloading_payload(std::uint64_t received) {
  return R"({"phase":"downloading","received":)" + std::to_string(received) + R"(,"total":null})";
}

void run_watchdog(std::shared_ptr<AssetLock> assets, std::shared_ptr<HostEvents> events,
                  std::uint64_t install_serial, std::chrono::milliseconds delay) noexcept {
  try {
    std::this_thread::sleep_for(delay);
    roll_back_unconfirmed(*assets, *events, install_serial);
  } catch (...) {
    // A detached thread must not end the program; a failure while the asset
    // lock was held has marked it failed.
  }
}

}  // namespace

std::shared_ptr<AssetLock> make_updates() {
  return std::make_shared<AssetLock>(Updates{}, asset_lock_failed);
}

Result<bool> sync_ui(link::LinkSlot& slot, const std::shared_ptr<AssetLock>& assets,
                     const std::shared_ptr<HostEvents>& events, std::chrono::milliseconds delay) {
  std::string known_version;
  {
    auto guard = assets->lock();
    if (!guard) return fail(std::move(guard.error()));
    known_version = (*guard)->current.version;
  }
  auto offered = request_ui_bundle(slot, known_version, *events);
  if (!offered) return fail(std::move(offered.error()));
  return install_offered_bundle(*offered, assets, events, delay);
}

Result<JsonText> request_ui_bundle(link::LinkSlot& slot, const std::string& known_version,
                                   HostEvents& events) {
  const nlohmann::json request = {{"op", "ui"}, {"known_version", known_version}};
  const link::ProgressObserver observer = [&events](std::uint64_t received) {
    emit_quietly(events, downloading_payload(received));
  };

  Result<JsonText> answer;
  try {
    auto guard = slot.lock();
    if (!guard) return fail(std::move(guard.error()));
    auto& installed = **guard;
    if (!installed) return fail(not_connected);
    answer = installed->request(request, observer);
  } catch (...) {
    // The link lock is already released (and marked failed); the document
    // still learns that the transfer is over.
    emit_quietly(events, R"({"phase":"idle"})");
    throw;
  }
  emit_quietly(events, R"({"phase":"idle"})");
  return answer;
}

Result<bool> install_offered_bundle(const JsonText& offered,
                                    const std::shared_ptr<AssetLock>& assets,
                                    const std::shared_ptr<HostEvents>& events,
                                    std::chrono::milliseconds delay) {
  if (offered.is_null()) return false;
  auto bundle = validate_ui_bundle(offered);
  if (!bundle) return fail(std::move(bundle.error()));

  auto installed = install_bundle(*assets, std::move(*bundle));
  if (!installed) return fail(std::move(installed.error()));
  if (!*installed) return false;

  try {
    std::thread(run_watchdog, assets, events, **installed, delay).detach();
  } catch (const std::system_error& failure) {
    return fail(failure.what());  // the install stays, unconfirmed
  }
  return true;
}

Result<std::optional<std::uint64_t>> install_bundle(AssetLock& assets, UiBundle bundle) {
  UiBundle discarded;  // freed after the lock is released
  std::uint64_t serial = 0;
  {
    auto guard = assets.lock();
    if (!guard) return fail(std::move(guard.error()));
    Updates& updates = **guard;
    if (updates.reload_pending || bundle.version == updates.rejected_version) {
      return std::optional<std::uint64_t>();
    }
    discarded = std::exchange(updates.previous, std::move(updates.current));
    updates.current = std::move(bundle);
    updates.reload_pending = true;
    serial = ++updates.install_serial;
  }
  return std::optional<std::uint64_t>(serial);
}

bool roll_back_unconfirmed(AssetLock& assets, HostEvents& events, std::uint64_t install_serial) {
  UiBundle discarded;
  {
    auto guard = assets.lock();
    if (!guard) return false;
    Updates& updates = **guard;
    // Not pending: a resume confirmed it. Another serial: a later install,
    // which its own watchdog judges.
    if (!updates.reload_pending || updates.install_serial != install_serial) return false;
    updates.rejected_version = updates.current.version;
    discarded = std::exchange(updates.current, std::move(updates.previous));
    updates.previous = UiBundle();
    updates.reload_pending = false;
  }
  try {
    events.run_script("main", "location.reload()");
  } catch (...) {  // no window or no document: nothing more to do
  }
  return true;
}

std::optional<BundleAsset> find_bundle_asset(AssetLock& assets, std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  const auto first = path.find_first_not_of('/');
  path = first == std::string_view::npos ? std::string_view() : path.substr(first);
  if (path.empty()) path = "index.html";

  auto guard = assets.lock();
  if (!guard) return std::nullopt;
  const auto& files = (*guard)->current.files;
  const auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  const auto type = content_type_for(path);
  if (!type) return std::nullopt;  // validation admits no such path
  return BundleAsset{found->second, *type};
}

}  // namespace tessarin::host
