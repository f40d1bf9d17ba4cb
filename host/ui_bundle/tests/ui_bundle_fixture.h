#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>
#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "host/host_events.h"
#include "core/json_text.h"
#include "host/ui_bundle/validate.h"
#include "tests/support/base64.h"

namespace tessarin::host::testing {

using Files = std::map<std::string, std::string>;

using tessarin::testing::base64_of;

inline std::string hex_of(std::string_view bytes) {
  const auto digest = sha256_hex(bytes);
  return std::string(digest.data(), digest.size());
}

// The version that names these files, written out independently of the
// validator: path, zero byte, digest, line feed, in byte order of the paths.
inline std::string version_of(const Files& files) {
  std::string manifest;
  for (const auto& [path, bytes] : files) {
    manifest += path;
    manifest += '\0';
    manifest += hex_of(bytes) + "\n";
  }
  return hex_of(manifest);
}

// A valid bundle of these files as a JSON tree, ready to be spoiled by a test.
inline nlohmann::json bundle_json(const Files& files) {
  nlohmann::json bundle = {{"protocol", 1}, {"version", version_of(files)}};
  bundle["files"] = nlohmann::json::object();
  for (const auto& [path, bytes] : files) {
    bundle["files"][path] = {{"data", base64_of(bytes)}, {"sha256", hex_of(bytes)}};
  }
  return bundle;
}

inline JsonText as_value(const nlohmann::json& json) {
  auto value = JsonText::parse(json.dump());
  if (!value) throw std::runtime_error("fixture is not JSON");
  return std::move(*value);
}

inline JsonText text_value(std::string_view text) {
  auto value = JsonText::parse(text);
  if (!value) throw std::runtime_error("fixture is not JSON");
  return std::move(*value);
}

inline Files small_files(std::string_view index = "<!doctype html><title>one</title>") {
  return {{"index.html", std::string(index)},
          {"assets/app.js", "export const answer = 42;\n"},
          {"game/dot.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}};
}

// Records what the host sends to the document and to windows.
class RecordingEvents : public HostEvents {
 public:
  void emit(std::string_view name, std::string payload_json) override {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back({std::string(name), std::move(payload_json)});
    if (on_emit_) on_emit_();
  }

  bool run_script(std::string_view window_label, std::string script) override {
    std::lock_guard<std::mutex> hold(mutex_);
    scripts_.push_back({std::string(window_label), std::move(script)});
    changed_.notify_all();
    return true;
  }

  struct Record {
    std::string name;
    std::string payload;
  };
  std::vector<Record> events() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  std::vector<Record> scripts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return scripts_;
  }

  // Waits for a script to be run; false after `limit`.
  bool wait_for_script(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return !scripts_.empty(); });
  }

  // Called (under the recorder's lock) on every event, from the emitting thread.
  void on_emit(std::function<void()> hook) { on_emit_ = std::move(hook); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Record> events_;
  std::vector<Record> scripts_;
  std::function<void()> on_emit_;
};

}  // namespace tessarin::host::testing
