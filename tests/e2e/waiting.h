#pragma once
// Reading what a test's processes wrote, and waiting for them: shared by the
// end-to-end tests.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tessarin::e2e {

// The whole file as text; empty when it cannot be read.
inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Asks `done` every 50 ms until it holds (true) or `limit` has passed (false).
template <class Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace tessarin::e2e
