#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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
                               std::optional<SettingsStore> store = std::nullopt,
                               std::shared_ptr<GameHost> host = nullptr,
                               std::optional<AuditLog> audit = std::nullopt,
                               AuditOperator by = {}) {
  SessionSetup setup;
  setup.catalog = shared_catalog();
  setup.clock = clock.clock();
  setup.store = std::move(store);
  setup.host = std::move(host);
  setup.audit = std::move(audit);
  setup.by = std::move(by);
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

// A small tmpfs of its own, so a test can fill it. Mounting needs root (as in
// CI); elsewhere `mounted()` is false and the test skips itself.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t bytes = 64 * 1024) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return folder_.path(); }

  // Takes every free block, so the next write fails with ENOSPC.
  void fill() const {
    const int fd = ::open((path() + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the filler");
    const std::string block(4096, 'f');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    ::close(fd);
  }
  void empty() const { ::unlink((path() + "/filler").c_str()); }

 private:
  ScratchFolder folder_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace tessarin::helper
