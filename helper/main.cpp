// gui-session: the reference session helper. It reads one request line at a
// time from standard input and writes exactly one response line for each to
// standard output. Diagnostics go to standard error, which may be discarded.
//
// Environment:
//   GUI_SESSION_EVENT_LOG  a file to which every accepted session event is
//                          appended as one line of JSON (for tests)
//   GUI_SESSION_UI_BUNDLE  a UI bundle file written by tools/make-ui-bundle from
//                          a built document folder; offered to every program
//                          that holds another UI version

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "helper/line_reader.h"
#include "helper/protocol.h"
#include "helper/session.h"

namespace {

using tessarin::fail;
using tessarin::Result;

Result<std::size_t> read_stdin(std::span<char> into) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(std::strerror(errno));
  }
}

// Unbuffered, so each response is on its way before the next request is read.
Result<void> write_stdout(const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(std::strerror(errno));
    at += static_cast<std::size_t>(put);
  }
  return {};
}

std::optional<tessarin::helper::EventLog> event_log_from_environment() {
  const char* path = std::getenv("GUI_SESSION_EVENT_LOG");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return tessarin::helper::EventLog(path);
}

}  // namespace

int main() {
  using namespace tessarin::helper;

  // A closed output must end the helper with a diagnostic, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  Session session;
  const char* ui_bundle = std::getenv("GUI_SESSION_UI_BUNDLE");
  Protocol protocol(session, event_log_from_environment(), ui_bundle != nullptr ? ui_bundle : "");
  LineReader reader(read_stdin, max_request_line);

  for (;;) {
    auto line = reader.next();
    if (!line) {
      std::fprintf(stderr, "%s: cannot read requests: %s\n", helper_name, line.error().c_str());
      return 1;
    }
    if (!*line) return 0;
    std::string response =
        (*line)->too_long ? Protocol::answer_too_long() : protocol.answer((*line)->text);
    response.push_back('\n');
    if (auto written = write_stdout(response); !written) {
      std::fprintf(stderr, "%s: cannot write response: %s\n", helper_name, written.error().c_str());
      return 1;
    }
  }
}
