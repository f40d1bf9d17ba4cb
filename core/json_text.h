#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessarin {

class SpareBuffer;

// Responses nest at most this deep; the envelope object is the first level.
inline constexpr std::size_t max_json_depth = 128;

// One validated JSON value kept as text. A response's `value` travels like this
// from the helper to the document without being parsed into a tree and written
// out again; the bytes are those the helper sent.
class JsonText {
 public:
  JsonText() = default;  // null
  ~JsonText();
  JsonText(JsonText&& other) noexcept = default;
  JsonText& operator=(JsonText&& other) noexcept;
  // A copy holds the text only; the original keeps its buffer.
  JsonText(const JsonText& other);
  JsonText& operator=(const JsonText& other);

  // Validates text as exactly one JSON value (surrounding whitespace allowed).
  static Result<JsonText> parse(std::string_view text);

  // Takes over storage whose bytes [offset, offset + size) already are one
  // validated JSON value.
  static JsonText adopt(std::string storage, std::size_t offset, std::size_t size);

  // As adopt, and the storage goes back to `home` when this value is
  // discarded, so the next response reuses warm memory.
  static JsonText adopt_from(std::shared_ptr<SpareBuffer> home, std::string storage,
                             std::size_t offset, std::size_t size);

  std::string_view text() const noexcept {
    return storage_.empty() ? std::string_view("null")
                            : std::string_view(storage_).substr(offset_, size_);
  }
  bool is_null() const noexcept { return text() == "null"; }

 private:
  void return_storage() noexcept;

  std::string storage_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
  std::weak_ptr<SpareBuffer> home_;
};

}  // namespace tessarin
