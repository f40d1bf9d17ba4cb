#include "host/shell/reply.h"

#include <utility>

namespace tessarin::shell {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    reject(reply_dropped_text);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Reply::~Reply() {
  reject(reply_dropped_text);
}

void Reply::settle(Result<JsonText> outcome) noexcept {
  // Taking the sink out first makes a second settle a no-op.
  auto sink = std::exchange(sink_, nullptr);
  if (sink) sink->deliver(std::move(outcome));
}

}  // namespace tessarin::shell
