#pragma once

#include <chrono>
#include <memory>

#include "core/result.h"
#include "link/bridge.h"

namespace tessarin::link {

// How long the program waits for the helper's reply to one request before it
// ends the link.
inline constexpr std::chrono::seconds exchange_limit{15};

// The helper reached through the system's own ssh client. The requesting
// thread writes the request to the client's pipes and reads the response
// itself; the pipes wait only until the exchange's deadline, so no second
// thread is needed to give up on a silent helper.
class ExistingClientLink {
 public:
  ~ExistingClientLink();  // terminates and waits for the ssh process
  ExistingClientLink(const ExistingClientLink&) = delete;
  ExistingClientLink& operator=(const ExistingClientLink&) = delete;

  // Sends the line and reads the response, within exchange_limit; past it the
  // ssh process is terminated. Any failure ends the link.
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
