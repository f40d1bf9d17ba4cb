#pragma once

#include <cstddef>

#include <simdjson.h>

#include "core/spare_buffer.h"

namespace tessarin::link::detail {

// Buffers up to this size stay with the link. Larger ones, grown by a large
// response such as a UI bundle, serve the large responses that follow (fresh
// memory is slow here) and go back to the system at the first response that
// does not need them, so one large bundle does not pin them for good.
inline constexpr std::size_t kept_buffer_limit = std::size_t{4} << 20;

// What a link keeps between responses so that reading one needs no fresh
// memory: the parser's buffers, and the line buffer of the last response,
// which its value hands back once the caller is done with it.
struct ResponseScratch : SpareBuffer {
  simdjson::dom::parser parser;  // used by the one reading thread of the link
};

}  // namespace tessarin::link::detail
