#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "core/result.h"
#include "link/byte_stream.h"
#include "tessarin/settings.h"

namespace tessarin::link {

namespace detail {
struct ResponseScratch;
}

// An 8192-byte read buffer kept for the whole life of a link. Bytes that follow
// a response's line feed stay here and start the next response.
class BufferedReader {
 public:
  static constexpr std::size_t buffer_size = 8192;

  explicit BufferedReader(std::unique_ptr<ByteSource> source);

  // The buffered bytes, refilled from the source when none are left. An empty
  // span means the stream has ended.
  Result<std::span<const char>> fill();
  void consume(std::size_t count) noexcept;

  ByteSource& source() noexcept { return *source_; }

  // Responses the helper still owes for exchanges that failed before their
  // line feed came in (a time-out, a line too large to hold). They are read
  // past before the next request goes out, so answers are never crossed.
  std::size_t owed() const noexcept { return owed_; }
  void owe_one() noexcept { ++owed_; }
  void settle_one() noexcept {
    if (owed_ > 0) --owed_;
  }

  // The longest response line, line feed included, that a response may have.
  std::size_t line_limit() const noexcept { return line_limit_; }
  void set_line_limit(std::size_t limit) noexcept { line_limit_ = limit; }

  // Buffers kept for the life of the link (see read_response).
  const std::shared_ptr<detail::ResponseScratch>& scratch();

 private:
  std::unique_ptr<ByteSource> source_;
  std::shared_ptr<detail::ResponseScratch> scratch_;
  std::size_t owed_ = 0;
  std::size_t line_limit_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::array<char, buffer_size> buffer_;
};

}  // namespace tessarin::link
