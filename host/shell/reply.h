#pragma once

#include <memory>
#include <string>

#include "core/json_text.h"
#include "core/result.h"

namespace tessarin::shell {

// Where the answer to one command call goes: the platform's side of the
// document's Promise. deliver() is called exactly once, from any thread.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void deliver(Result<JsonText> outcome) noexcept = 0;
};

// The answer to one command call. It settles exactly once: the first
// resolve, reject or settle counts and later ones do nothing; a reply that is
// discarded unsettled (a body that forgot it, or a task that never ran)
// rejects, so the document's Promise never hangs.
class Reply {
 public:
  explicit Reply(std::unique_ptr<ReplySink> sink) noexcept : sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void settle(Result<JsonText> outcome) noexcept;
  void resolve(JsonText value) noexcept { settle(std::move(value)); }
  void reject(std::string text) noexcept { settle(fail(std::move(text))); }

  bool settled() const noexcept { return sink_ == nullptr; }

 private:
  std::unique_ptr<ReplySink> sink_;
};

// The text of a reply that was discarded without an answer.
inline constexpr const char* reply_dropped_text = "Command ended without an answer";

}  // namespace tessarin::shell
