#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include <simdjson.h>

namespace tessarin::link::detail {

// Buffers up to this size stay with the link. Larger ones, grown by a large
// response such as a UI bundle, serve the large responses that follow (fresh
// memory is slow here) and go back to the system at the first response that
// does not need them, so one large bundle does not pin them for good.
inline constexpr std::size_t kept_buffer_limit = std::size_t{4} << 20;

// What a link keeps between responses so that reading one needs no fresh
// memory: the parser's buffers, and the line buffer of the last response,
// which its value hands back once the caller is done with it.
struct ResponseScratch {
  simdjson::dom::parser parser;  // used by the one reading thread of the link

  std::mutex mutex;
  std::string spare;  // guarded by mutex

  std::string take_spare() {
    std::lock_guard<std::mutex> hold(mutex);
    std::string taken = std::move(spare);
    taken.clear();
    return taken;
  }
  void give_back(std::string& storage) {
    std::lock_guard<std::mutex> hold(mutex);
    if (storage.capacity() > spare.capacity()) spare.swap(storage);
  }
};

}  // namespace tessarin::link::detail
