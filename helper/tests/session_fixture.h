#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "helper/catalog.h"
#include "helper/session.h"

namespace tessarin::helper {

// The catalog the document carries, loaded once per test process.
inline std::shared_ptr<const Catalog> shared_catalog() {
  static const std::shared_ptr<const Catalog> catalog = [] {
    auto loaded = Catalog::load(TESSARIN_CATALOG_PATH);
    if (!loaded) throw std::runtime_error(loaded.error());
    return std::make_shared<const Catalog>(std::move(*loaded));
  }();
  return catalog;
}

// A helper clock that only moves when a test moves it.
struct TestClock {
  std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1'772'877'900'000);
  Clock clock() const {
    return [now = now] { return *now; };
  }
  void advance(std::int64_t ms) const { *now += ms; }
};

inline SessionSetup test_setup(const TestClock& clock = {},
                               std::optional<SettingsStore> store = std::nullopt) {
  SessionSetup setup;
  setup.catalog = shared_catalog();
  setup.clock = clock.clock();
  setup.store = std::move(store);
  return setup;
}

// A folder of its own for one test, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gui-session-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tessarin::helper
