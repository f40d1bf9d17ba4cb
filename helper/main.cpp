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
//   GUI_SESSION_NATIVE_FEED  the address of the release manifest that the
//                          program's native update fetches (answered to
//                          "native_feed" as {"endpoint": …}); unset or empty:
//                          no release feed
//   GUI_SESSION_CATALOG    the catalog file (ui/render/data/catalog.json); by
//                          default catalog.json beside the helper, else the
//                          one in the source tree the helper was built from
//   GUI_SESSION_SETTINGS   the file that keeps the applied settings between
//                          runs; by default $XDG_STATE_HOME/tessarin/gui-session.json
//                          or ~/.local/state/tessarin/gui-session.json

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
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

std::string catalog_path() {
  const char* chosen = std::getenv("GUI_SESSION_CATALOG");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto beside = self.parent_path() / "catalog.json";
    if (std::filesystem::is_regular_file(beside, error)) return beside.string();
  }
  return TESSARIN_CATALOG_PATH;
}

// The operator's own account: whoever ran sudo to reach the game's account,
// else the account the helper runs as. Each keeps its own unapplied changes.
std::string operator_account() {
  for (const char* name : {"SUDO_USER", "USER", "LOGNAME"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) return entry->pw_name;
  return std::to_string(::getuid());
}

tessarin::helper::SessionSetup session_setup() {
  using namespace tessarin::helper;
  SessionSetup setup;
  const std::string path = catalog_path();
  if (auto catalog = Catalog::load(path)) {
    setup.catalog = std::make_shared<const Catalog>(std::move(*catalog));
  } else {
    // The session answers with this text, so the operator sees it.
    std::fprintf(stderr, "%s: %s\n", helper_name, catalog.error().c_str());
    setup.catalog_error = catalog.error();
  }
  const std::string settings = settings_path(std::getenv("GUI_SESSION_SETTINGS"),
                                             std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  if (settings.empty()) {
    std::fprintf(stderr, "%s: no settings file: the settings last as long as the helper\n",
                 helper_name);
  } else {
    const std::string account = operator_account();
    const auto folder = std::filesystem::path(settings).parent_path();
    setup.store.emplace(settings, (folder / draft_file_name(account)).string());
  }
  return setup;
}

}  // namespace

int main() {
  using namespace tessarin::helper;

  // A closed output must end the helper with a diagnostic, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  Session session(session_setup());
  const char* ui_bundle = std::getenv("GUI_SESSION_UI_BUNDLE");
  const char* native_feed = std::getenv("GUI_SESSION_NATIVE_FEED");
  Protocol protocol(session, event_log_from_environment(), ui_bundle != nullptr ? ui_bundle : "",
                    native_feed != nullptr ? native_feed : "");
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
