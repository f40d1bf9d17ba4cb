#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/controller/source.h"
#include "host/controller/worker.h"

namespace tessarin::controller::testing {

// A clock that moves only when the test (or a fake search) moves it.
class FakeClock {
 public:
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(millis_.load()));
  }
  void advance(std::chrono::milliseconds by) { millis_ += by.count(); }
  ControllerWorker::Clock function() {
    return [this] { return now(); };
  }

 private:
  std::atomic<std::int64_t> millis_{1'000'000};
};

// The controllers a fake source sees, set by the test and read by the worker
// thread; every call and release is logged.
struct FakeWorld {
  std::mutex mutex;
  std::condition_variable changed;
  XInputSlots slots;
  std::optional<DInputRecord> joystick;  // plugged in with this state
  bool slots_blocked = false;            // a slot read waits while set
  bool throw_on_read = false;            // a slot read throws while set
  bool throw_on_device_read = false;     // a device read throws while set
  bool throw_on_search = false;          // a device search throws while set
  int makes_to_fail = 0;                 // this many source makes fail: throw, then give nothing
  int makes = 0;                         // attempts to make a source
  std::chrono::milliseconds search_takes{0};
  FakeClock* clock = nullptr;  // moved by searches that take time
  std::vector<std::string> log;

  void set(auto change) {
    {
      std::lock_guard lock(mutex);
      change(*this);
    }
    changed.notify_all();
  }
  std::size_t count(const std::string& entry) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::ranges::count(log, entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex);
    return log;
  }
};

class FakeJoystick final : public JoystickDevice {
 public:
  explicit FakeJoystick(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  ~FakeJoystick() override {
    std::lock_guard lock(world_->mutex);
    world_->log.push_back("release");
  }
  std::optional<DInputRecord> read() override {
    std::lock_guard lock(world_->mutex);
    world_->log.push_back("device read");
    if (world_->throw_on_device_read) throw std::runtime_error("device broke");
    return world_->joystick;  // nothing once unplugged
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

class FakeSource final : public ControllerSource {
 public:
  explicit FakeSource(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  ~FakeSource() override {
    std::lock_guard lock(world_->mutex);
    world_->log.push_back("source closed");
  }

  void refresh() override {}

  XInputSlots read_slots() override {
    std::unique_lock lock(world_->mutex);
    world_->log.push_back("slots read");
    if (world_->throw_on_read) throw std::runtime_error("controller interface broke");
    world_->changed.wait(lock, [&] { return !world_->slots_blocked; });
    return world_->slots;
  }

  std::unique_ptr<JoystickDevice> search_device() override {
    std::lock_guard lock(world_->mutex);
    world_->log.push_back("search");
    if (world_->throw_on_search) throw std::runtime_error("device list broke");
    if (world_->clock != nullptr) world_->clock->advance(world_->search_takes);
    if (!world_->joystick) return nullptr;
    world_->log.push_back("open");
    return std::make_unique<FakeJoystick>(world_);
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

inline ControllerWorker::SourceFactory fake_source(std::shared_ptr<FakeWorld> world) {
  return [world]() -> std::unique_ptr<ControllerSource> {
    {
      std::lock_guard lock(world->mutex);
      ++world->makes;
      if (world->makes_to_fail > 0) {
        // The two ways a factory can fail, in turn.
        if (world->makes_to_fail-- % 2 == 1) throw std::runtime_error("no controller interface");
        return nullptr;
      }
    }
    return std::make_unique<FakeSource>(world);
  };
}

}  // namespace tessarin::controller::testing
