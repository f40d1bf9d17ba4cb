#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "core/result.h"

namespace tessarin::link {

// When the exchange in progress must end; none outside an exchange. A stream
// bound to a deadline waits for the other side only until it has passed.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The helper's output as a transport delivers it: an SSH channel or a pipe.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most into.size() bytes; 0 means the stream has ended. A failure
  // carries the operating system's or the SSH library's own text.
  virtual Result<std::size_t> read_some(std::span<char> into) = 0;
};

// The helper's input.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte, continuing after partial writes.
  virtual Result<void> write_all(std::span<const char> bytes) = 0;
  virtual Result<void> flush() { return {}; }
};

}  // namespace tessarin::link
