#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "link/bridge.h"
#include "link/endpoint.h"
#include "link/remote_command.h"  // the command the exec request starts

namespace tessarin::link {

class SshSession;  // socket + libssh2 session + the lock around every library call

struct OpenedSession {
  std::unique_ptr<SshSession> session;
  std::string fingerprint;  // "SHA256:" + unpadded Base64 of the host key's SHA-256
};

// Resolves, connects (first 8 addresses, 5 s each), handshakes and reads the
// host key's fingerprint. Used alone by `probe`.
Result<OpenedSession> open_session(std::string_view host, std::uint16_t port);

// A running helper on an exec channel of an in-process SSH session.
class InProcessLink {
 public:
  ~InProcessLink();
  InProcessLink(const InProcessLink&) = delete;
  InProcessLink& operator=(const InProcessLink&) = delete;

  // Write, wipe, flush, read one response; the link stays usable after a failure.
  Result<JsonText> exchange(RequestLine& line, const ProgressObserver& progress);

 private:
  friend Result<std::unique_ptr<InProcessLink>> connect_endpoint(Endpoint endpoint);
  struct State;
  explicit InProcessLink(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Checks the pinned fingerprint before any credential is sent, authenticates,
// opens the session channel and starts the helper.
Result<std::unique_ptr<InProcessLink>> connect_endpoint(Endpoint endpoint);

}  // namespace tessarin::link
