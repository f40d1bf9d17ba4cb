#include "link/in_process.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "link/buffered_reader.h"
#include "link/fingerprint.h"
#include "link/ssh_session.h"
#include "link/tcp_connect.h"
#include "tessarin/settings.h"

namespace tessarin::link {

namespace {

constexpr std::size_t max_host_length = 253;
constexpr unsigned int channel_window = 2 * 1024 * 1024;
constexpr unsigned int channel_packet = 32768;
constexpr std::string_view channel_type = "session";
constexpr std::string_view exec_request = "exec";

namespace texts {
constexpr const char* invalid_address = "Invalid SSH address";
constexpr const char* no_host_key = "SSH server supplied no host key";
constexpr const char* host_key_changed = "SSH host key changed. No credentials were sent.";
constexpr const char* key_auth_failed =
    "SSH key authentication failed (check key path and passphrase)";
constexpr const char* password_auth_failed = "SSH password authentication failed";
constexpr const char* not_authenticated = "SSH authentication was not completed";
}  // namespace texts

unsigned int length_of(std::string_view text) {
  return static_cast<unsigned int>(text.size());
}

using Clock = std::chrono::steady_clock;

// A whole exchange ends within this time, however the helper dribbles its
// answer: the library's own time-out only bounds each wait for progress.
constexpr std::chrono::seconds exchange_limit{15};

// Sets the library's blocking time-out for the next call: its usual 10 s, or
// less when the exchange's deadline is nearer. Fails with the library's
// time-out text once the deadline has passed. The caller holds the lock.
Result<void> bound_next_call(SshSession& session, const Deadline& deadline) {
  long limit = ssh_timeout_ms;
  if (deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return fail(session.error_text(LIBSSH2_ERROR_TIMEOUT));
    limit = std::min<long>(limit, static_cast<long>(left));
  }
  libssh2_session_set_timeout(session.raw(), limit);
  return {};
}

// Stream 0 of the exec channel: the helper's standard output.
class ChannelSource final : public ByteSource {
 public:
  ChannelSource(SshChannel& channel, const Deadline& deadline)
      : channel_(channel), deadline_(deadline) {}

  Result<std::size_t> read_some(std::span<char> into) override {
    const auto held = channel_.session().lock();
    for (;;) {
      if (auto bounded = bound_next_call(channel_.session(), deadline_); !bounded) {
        return fail(std::move(bounded.error()));
      }
      const ssize_t got = libssh2_channel_read_ex(channel_.raw(), 0, into.data(), into.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (got == LIBSSH2_ERROR_EAGAIN) continue;
      return fail(channel_.session().error_text(static_cast<int>(got)));
    }
  }

 private:
  SshChannel& channel_;
  const Deadline& deadline_;
};

// Stream 0 of the exec channel: the helper's standard input. In blocking mode
// a write returns once its packets are on the wire, so there is nothing left
// to push out afterwards; libssh2_channel_flush_ex would instead throw away
// response bytes already received, so flush() keeps the default no-op.
class ChannelSink final : public ByteSink {
 public:
  ChannelSink(SshChannel& channel, const Deadline& deadline)
      : channel_(channel), deadline_(deadline) {}

  Result<void> write_all(std::span<const char> bytes) override {
    const auto held = channel_.session().lock();
    while (!bytes.empty()) {
      if (auto bounded = bound_next_call(channel_.session(), deadline_); !bounded) {
        return fail(std::move(bounded.error()));
      }
      const ssize_t put = libssh2_channel_write_ex(channel_.raw(), 0, bytes.data(), bytes.size());
      if (put == LIBSSH2_ERROR_EAGAIN) continue;
      if (put < 0) return fail(channel_.session().error_text(static_cast<int>(put)));
      bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return {};
  }

 private:
  SshChannel& channel_;
  const Deadline& deadline_;
};

// Authenticates with the key file or the password; the caller holds the lock.
Result<void> authenticate(SshSession& session, const Endpoint& endpoint) {
  LIBSSH2_SESSION* raw = session.raw();
  if (!endpoint.key_path.empty()) {
    const char* passphrase = endpoint.password.empty() ? nullptr : endpoint.password.c_str();
    const int rc = libssh2_userauth_publickey_fromfile_ex(raw, endpoint.username.data(),
                                                          length_of(endpoint.username), nullptr,
                                                          endpoint.key_path.c_str(), passphrase);
    if (rc != 0) return fail(texts::key_auth_failed);
  } else {
    const int rc = libssh2_userauth_password_ex(
        raw, endpoint.username.data(), length_of(endpoint.username), endpoint.password.c_str(),
        length_of(endpoint.password.view()), nullptr);
    if (rc != 0) return fail(texts::password_auth_failed);
  }
  if (libssh2_userauth_authenticated(raw) == 0) return fail(texts::not_authenticated);
  return {};
}

// Opens the session channel and starts the helper on it; the caller holds the lock.
Result<LIBSSH2_CHANNEL*> start_helper(SshSession& session, std::string_view command) {
  LIBSSH2_CHANNEL* channel =
      libssh2_channel_open_ex(session.raw(), channel_type.data(), length_of(channel_type),
                              channel_window, channel_packet, nullptr, 0);
  if (channel == nullptr)
    return fail(session.error_text(libssh2_session_last_errno(session.raw())));
  // The helper's standard error is of no use here; unread, it would fill the
  // channel window and stall its standard output.
  libssh2_channel_handle_extended_data2(channel, LIBSSH2_CHANNEL_EXTENDED_DATA_IGNORE);
  const int rc = libssh2_channel_process_startup(
      channel, exec_request.data(), length_of(exec_request), command.data(), length_of(command));
  if (rc != 0) {
    std::string error = session.error_text(rc);
    libssh2_channel_free(channel);
    return fail(std::move(error));
  }
  return channel;
}

}  // namespace

Result<OpenedSession> open_session(std::string_view host, std::uint16_t port) {
  // A name with a NUL byte cannot reach the resolver intact.
  if (host.empty() || host.size() > max_host_length || port == 0 ||
      host.find('\0') != std::string_view::npos) {
    return fail(texts::invalid_address);
  }
  auto addresses = resolve_tcp(host, port);
  if (!addresses) return fail(std::move(addresses.error()));
  auto socket = connect_first(*addresses);
  if (!socket) return fail(std::move(socket.error()));
  if (auto set = set_transport_options(*socket); !set) return fail(std::move(set.error()));

  auto session = SshSession::handshake(std::move(*socket));
  if (!session) return fail(std::move(session.error()));
  std::string fingerprint;
  {
    const auto held = (*session)->lock();
    const auto key = (*session)->host_key();
    if (key.empty()) return fail(texts::no_host_key);
    fingerprint = host_key_fingerprint(key);
  }
  return OpenedSession{std::move(*session), std::move(fingerprint)};
}

struct InProcessLink::State {
  // Declared in the order of building; released in reverse: reader, channel,
  // then the session with its socket.
  std::unique_ptr<SshSession> session;
  std::unique_ptr<SshChannel> channel;
  Deadline deadline;
  ChannelSink sink;
  BufferedReader reader;

  State(std::unique_ptr<SshSession> opened, LIBSSH2_CHANNEL* raw_channel)
      : session(std::move(opened)),
        channel(std::make_unique<SshChannel>(*session, raw_channel)),
        sink(*channel, deadline),
        reader(std::make_unique<ChannelSource>(*channel, deadline)) {}
};

InProcessLink::InProcessLink(std::unique_ptr<State> state) : state_(std::move(state)) {}
InProcessLink::~InProcessLink() = default;

Result<JsonText> InProcessLink::exchange(RequestLine& line, const ProgressObserver& progress) {
  state_->deadline = Clock::now() + exchange_limit;
  auto result = link::exchange(state_->sink, state_->reader, line, progress);
  state_->deadline.reset();
  {
    // Whatever comes later (the goodbye when the link is released) waits
    // only as long as the library usually does.
    const auto held = state_->session->lock();
    libssh2_session_set_timeout(state_->session->raw(), ssh_timeout_ms);
  }
  return result;
}

Result<std::unique_ptr<InProcessLink>> connect_endpoint(Endpoint endpoint) {
  // The endpoint, password included, is wiped when this frame ends, whatever
  // the outcome; the session is dropped on every failure path.
  auto opened = open_session(endpoint.host, endpoint.port);
  if (!opened) return fail(std::move(opened.error()));
  if (opened->fingerprint != endpoint.fingerprint) return fail(texts::host_key_changed);

  SshSession& session = *opened->session;
  LIBSSH2_CHANNEL* channel = nullptr;
  {
    const auto held = session.lock();
    if (auto authenticated = authenticate(session, endpoint); !authenticated) {
      return fail(std::move(authenticated.error()));
    }
    auto started = start_helper(session, remote_command(endpoint.username));
    if (!started) return fail(std::move(started.error()));
    channel = *started;
  }
  return std::unique_ptr<InProcessLink>(new InProcessLink(
      std::make_unique<InProcessLink::State>(std::move(opened->session), channel)));
}

}  // namespace tessarin::link
