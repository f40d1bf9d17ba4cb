#pragma once
// Waiting for a condition a test is about, instead of sleeping for a fixed
// time: shared by every test that waits on another thread or process.
#include <chrono>
#include <thread>

namespace tessarin::testing {

// Asks `done` every `interval` until it holds (true) or `limit` has passed
// (false). `done` is asked once more after each pause, so a condition that
// comes true just before the limit is still seen.
template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace tessarin::testing
