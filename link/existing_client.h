#pragma once

#include <chrono>
#include <memory>

#include "core/result.h"
#include "link/bridge.h"

namespace tessarin::link {

// How long the program waits for the helper's reply to one request before it
// ends the link.
inline constexpr std::chrono::seconds exchange_limit{15};

// The helper reached through the system's own ssh client, whose pipes one
// bridge worker thread serves.
class ExistingClientLink {
 public:
  ~ExistingClientLink();  // terminates and waits for the ssh process
  ExistingClientLink(const ExistingClientLink&) = delete;
  ExistingClientLink& operator=(const ExistingClientLink&) = delete;

  // Queues the line for the worker and waits at most exchange_limit for its reply.
  Result<JsonText> exchange(RequestLine& line, const ProgressObserver& progress);

 private:
  friend Result<std::unique_ptr<ExistingClientLink>> spawn_existing_client();
  struct State;
  explicit ExistingClientLink(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts "ssh" from PATH towards the built-in default endpoint.
Result<std::unique_ptr<ExistingClientLink>> spawn_existing_client();

}  // namespace tessarin::link
