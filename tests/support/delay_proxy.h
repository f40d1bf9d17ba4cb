#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/result.h"

namespace tessarin::testing {

// How the proxy's line behaves; each setting applies to the bytes that arrive
// after it was made.
struct LineShape {
  std::chrono::milliseconds one_way{0};  // added to every byte, each way
  std::uint64_t bytes_per_second = 0;    // the line's rate each way; 0: no cap
};

// A TCP proxy on 127.0.0.1 at a free port, in front of a port on loopback,
// that plays a far network: a fixed one-way delay each way, an optional rate
// cap, and a stall switch. While stalled it passes nothing on, either way;
// what arrives meanwhile waits and goes on at once when the stall ends (as a
// route that comes back delivers what TCP kept). It reads whatever its peers
// write, so a sender never waits for the line: a large answer sits in the
// proxy and leaves at the line's rate.
class DelayProxy {
 public:
  static Result<std::unique_ptr<DelayProxy>> start(std::uint16_t target_port,
                                                   LineShape shape = {});
  ~DelayProxy();  // closes every connection
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  std::uint16_t port() const { return port_; }

  void reshape(LineShape shape);
  void stall(bool stalled);
  // Bytes passed on towards the target, and back, so far.
  std::uint64_t bytes_up() const { return up_.load(); }
  std::uint64_t bytes_down() const { return down_.load(); }

 private:
  struct Loop;
  DelayProxy() = default;
  void run() noexcept;
  void wake() const noexcept;

  std::uint16_t target_port_ = 0;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  mutable std::mutex mutex_;
  LineShape shape_;
  bool stalled_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> up_{0};
  std::atomic<std::uint64_t> down_{0};
  std::thread thread_;
};

}  // namespace tessarin::testing
