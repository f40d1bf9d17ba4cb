#pragma once
// Reading what a test's processes wrote, and waiting for them: shared by the
// end-to-end tests.
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/waiting.h"

namespace tessarin::e2e {

// The whole file as text; empty when it cannot be read.
inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Asks `done` every 50 ms until it holds (true) or the limit has passed (false).
using tessarin::testing::wait_until;

}  // namespace tessarin::e2e
