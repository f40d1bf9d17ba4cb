// libFuzzer target: read_response over arbitrary helper output.
//
// Input layout: byte 0 chooses how the transport cuts the stream (bits 0-2: the
// largest refill, bit 3: the stream ends in a read failure instead of a clean
// end, bits 4-7 with byte 1: the seed of the refill sizes); the rest is what
// the helper wrote. Responses are read until the stream gives no more lines.
//
// Checked for every response: reading through the buffered reader, cut at any
// refill boundaries, gives exactly what decoding the whole line at once gives;
// a value is valid JSON on its own and is taken from the line unchanged, and
// stays so while later responses are read (the link reuses its buffers); an
// incomplete last line fails with the right text; progress reports rise in
// 64 KiB steps and never exceed the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "link/bridge.h"
#include "link/buffered_reader.h"
#include "link/byte_stream.h"

namespace {

using tessarin::JsonText;
using tessarin::Result;
using namespace tessarin::link;

constexpr const char* read_failure = "Connection reset by peer";

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "read_response_fuzz: %s\n", what);
  std::abort();
}

// Hands out the helper's bytes in refills whose sizes come from the input.
class ChunkedSource final : public ByteSource {
 public:
  ChunkedSource(std::string_view bytes, std::size_t max_refill, std::uint32_t seed, bool fail_at_end)
      : bytes_(bytes), max_refill_(max_refill), state_(seed * 2654435761U + 1U), fail_at_end_(fail_at_end) {}

  Result<std::size_t> read_some(std::span<char> into) override {
    if (offset_ == bytes_.size()) {
      if (fail_at_end_) return tessarin::fail(read_failure);
      return 0;
    }
    std::size_t count = 1 + next() % max_refill_;
    count = std::min({count, into.size(), bytes_.size() - offset_});
    bytes_.copy(into.data(), count, offset_);
    offset_ += count;
    return count;
  }

 private:
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

  std::string_view bytes_;
  std::size_t offset_ = 0;
  std::size_t max_refill_;
  std::uint32_t state_;
  bool fail_at_end_;
};

void check_progress(const std::vector<std::uint64_t>& reports, std::size_t line_size) {
  std::uint64_t previous = 0;
  for (const auto received : reports) {
    check(received >= previous + progress_step, "progress reported in steps under 64 KiB");
    previous = received;
  }
  check(previous <= line_size, "progress reported more bytes than the line holds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::size_t max_refills[] = {1, 2, 3, 7, 64, 511, 4096, BufferedReader::buffer_size};
  const std::uint8_t mode = size > 0 ? data[0] : 0;
  const std::uint8_t seed_low = size > 1 ? data[1] : 0;
  const std::size_t header = std::min<std::size_t>(size, 2);
  const std::string_view stream(reinterpret_cast<const char*>(data) + header, size - header);
  const bool fail_at_end = (mode & 0x08) != 0;

  BufferedReader reader(std::make_unique<ChunkedSource>(
      stream, max_refills[mode & 0x07], static_cast<std::uint32_t>((mode >> 4) << 8 | seed_low),
      fail_at_end));

  // Every other value is held to the end, the rest dropped at once, so that
  // reading goes on both with the link's spare buffer handed back and without.
  std::vector<std::pair<JsonText, std::string>> held;
  std::size_t position = 0;
  for (std::size_t index = 0;; ++index) {
    std::vector<std::uint64_t> reports;
    auto got = read_response(reader, [&reports](std::uint64_t received) { reports.push_back(received); });

    const std::size_t feed = stream.find('\n', position);
    if (feed == std::string_view::npos) {
      // Whatever is left (possibly nothing) never became a complete line.
      check(!got, "a response without a line feed succeeded");
      check(got.error() == (fail_at_end ? read_failure : errors::closed_early),
            "an incomplete response failed with the wrong text");
      check_progress(reports, stream.size() - position);
      break;
    }

    const std::string line(stream.substr(position, feed + 1 - position));
    const auto whole = decode_response(line);
    check(got.has_value() == whole.has_value(), "refill boundaries changed the outcome");
    if (got) {
      const std::string_view text = got->text();
      check(text == whole->text(), "refill boundaries changed the value");
      const auto reparsed = JsonText::parse(text);
      check(reparsed.has_value(), "a returned value is not valid JSON on its own");
      check(reparsed->text() == text, "a returned value carries surrounding bytes");
      // The value is the helper's own text; only a missing member gives a null of ours.
      check(line.find(text) != std::string::npos || text == "null",
            "a returned value is not part of the line");
      if (index % 2 == 0) {
        std::string expected(text);
        held.emplace_back(std::move(*got), std::move(expected));
      }
    } else {
      check(got.error() == whole.error(), "refill boundaries changed the error text");
    }
    check_progress(reports, line.size());
    position = feed + 1;
  }
  for (const auto& [value, text] : held) {
    check(value.text() == text, "a value changed while later responses were read");
  }
  return 0;
}
