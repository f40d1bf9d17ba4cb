// gui-session: the reference session helper. It reads one request line at a
// time from standard input and writes exactly one response line for each to
// standard output. Diagnostics go to standard error, which may be discarded,
// and to the system journal.
//
// gui-session --history [N] prints the last N (20) entries of the audit log.
// gui-session --check-config [FILE] checks the configuration (by default the
// one the helper would read) and what it names, and exits 1 on any problem.
//
// SIGTERM and SIGHUP (the operator's connection dropping) end the helper
// after an Apply in progress has its outcome (within the apply time limit)
// and its audit line.
//
// Environment:
//   GUI_SESSION_EVENT_LOG  a file to which every accepted session event is
//                          appended as one line of JSON (for tests)
//   GUI_SESSION_UI_BUNDLE  for tests and the demo: the configuration's
//                          ui_bundle (a UI bundle file written by
//                          tools/make-ui-bundle, offered to every program
//                          that holds another UI version); wins when set
//   GUI_SESSION_NATIVE_FEED  for tests and the demo: the configuration's
//                          native_feed (the release manifest's address,
//                          answered to "native_feed" as {"endpoint": …});
//                          wins when set
//   GUI_SESSION_CATALOG    the catalog file (ui/render/data/catalog.json); by
//                          default catalog.json beside the helper, else the
//                          one in the source tree the helper was built from
//   GUI_SESSION_CONFIG     the configuration file; by default
//                          /etc/tessarin/gui-session.conf (which the package
//                          installs, and which documents its keys)
//   GUI_SESSION_SETTINGS   the file that keeps the applied settings between
//                          runs (for tests); wins over the configured store
//                          folder, and the drafts and, unless configured, the
//                          audit log go beside it. Without either, and with
//                          no configuration file, the settings live in
//                          $XDG_STATE_HOME/tessarin/gui-session.json or
//                          ~/.local/state/tessarin/gui-session.json

#include <poll.h>
#include <pwd.h>
#include <sys/signalfd.h>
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

#include "core/free_memory.h"
#include "helper/catalog.h"
#include "helper/config.h"
#include "helper/diagnostics.h"
#include "helper/game_host.h"
#include "helper/line_reader.h"
#include "helper/protocol.h"
#include "helper/session.h"
#include "helper/session_core.h"

namespace {

using tessarin::fail;
using tessarin::Result;

// SIGTERM and SIGHUP arrive here instead of ending the process, so the
// helper ends as if its input had closed: an Apply in progress is seen
// through. -1 when the signals could not be taken.
int ending_signals = -1;

void take_ending_signals() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  if (::sigprocmask(SIG_BLOCK, &ending, nullptr) != 0) return;
  ending_signals = ::signalfd(-1, &ending, SFD_CLOEXEC);
  if (ending_signals < 0) ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

Result<std::size_t> read_stdin(std::span<char> into) {
  for (;;) {
    if (ending_signals >= 0) {
      pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {ending_signals, POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return fail(std::strerror(errno));
      }
      if ((watched[1].revents & POLLIN) != 0) {
        signalfd_siginfo received{};
        if (::read(ending_signals, &received, sizeof received) == sizeof received) {
          tessarin::helper::diagnose(std::string("ending on ") +
                                     ::strsignal(static_cast<int>(received.ssi_signo)));
        }
        return 0;  // as at the end of input
      }
    }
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

// The configuration: the file GUI_SESSION_CONFIG names (which must exist), else
// the server's own when there is one.
tessarin::Result<std::optional<tessarin::helper::HelperConfig>> configuration() {
  using namespace tessarin::helper;
  const char* chosen = std::getenv("GUI_SESSION_CONFIG");
  const bool named = chosen != nullptr && *chosen != '\0';
  const std::string path = named ? chosen : default_config_path;
  auto config = load_config(path);
  if (config && !*config && named) {
    return fail("Cannot read the helper's configuration " + path + ": " + std::strerror(ENOENT));
  }
  return config;
}

// The settings file: GUI_SESSION_SETTINGS, else the configured store folder's,
// else the account's state folder's when there is no configuration file.
std::string settings_file(const std::optional<tessarin::helper::HelperConfig>& config) {
  const char* explicit_settings = std::getenv("GUI_SESSION_SETTINGS");
  if ((explicit_settings == nullptr || *explicit_settings == '\0') && config) {
    return (std::filesystem::path(config->store_folder) / "gui-session.json").string();
  }
  return tessarin::helper::settings_path(explicit_settings, std::getenv("XDG_STATE_HOME"),
                                         std::getenv("HOME"));
}

// The audit log: configured, else audit.log beside the settings file; empty
// for none.
std::string audit_file(const std::optional<tessarin::helper::HelperConfig>& config,
                       const std::string& settings) {
  if (config && config->audit_log == "off") return {};
  if (config && !config->audit_log.empty()) return config->audit_log;
  if (settings.empty()) return {};
  return (std::filesystem::path(settings).parent_path() / "audit.log").string();
}

// Rule and map names from the catalog, so the history reads as the menus do;
// without a catalog the numbers are shown.
tessarin::helper::HistoryNames history_names() {
  using tessarin::helper::Catalog;
  auto loaded = Catalog::load(catalog_path());
  if (!loaded) return {};
  auto catalog = std::make_shared<const Catalog>(std::move(*loaded));
  tessarin::helper::HistoryNames names;
  names.rule = [catalog](int rule) -> std::string {
    const auto* rules = catalog->screen("rules");
    if (rules == nullptr || !rules->contains("rows") || !(*rules)["rows"].is_array()) return {};
    for (const auto& row : (*rules)["rows"]) {
      if (row.is_object() &&
          tessarin::helper::rule_of_link(tessarin::helper::row_text(row, "link")) == rule) {
        return std::string(tessarin::helper::row_text(row, "label"));
      }
    }
    return {};
  };
  names.map = [catalog](int map) -> std::string {
    const auto* record = catalog->map(map);
    return record != nullptr ? std::string(tessarin::helper::row_text(*record, "name")) : "";
  };
  return names;
}

// gui-session --history [N]: the last N entries of the audit trail.
int print_history(int argc, char** argv) {
  std::size_t count = 20;
  if (argc > 3 || (argc == 3 && (std::sscanf(argv[2], "%zu", &count) != 1 || count == 0))) {
    std::fprintf(stderr, "usage: %s --history [N]\n", tessarin::helper::helper_name);
    return 2;
  }
  auto config = configuration();
  if (!config) {
    std::fprintf(stderr, "%s: %s\n", tessarin::helper::helper_name, config.error().c_str());
    return 1;
  }
  const std::string path = audit_file(*config, settings_file(*config));
  if (path.empty()) {
    std::fprintf(stderr, "%s: the audit log is off\n", tessarin::helper::helper_name);
    return 1;
  }
  auto entries = tessarin::helper::AuditLog::last(path, count);
  if (!entries) {
    std::fprintf(stderr, "%s: %s\n", tessarin::helper::helper_name, entries.error().c_str());
    return 1;
  }
  std::fputs(tessarin::helper::history_table(*entries, history_names()).c_str(), stdout);
  return 0;
}

// gui-session --check-config [FILE]
int check_configuration(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: %s --check-config [FILE]\n", tessarin::helper::helper_name);
    return 2;
  }
  std::string path;
  if (argc == 3) {
    path = argv[2];
  } else {
    const char* chosen = std::getenv("GUI_SESSION_CONFIG");
    path = chosen != nullptr && *chosen != '\0' ? chosen : tessarin::helper::default_config_path;
  }
  std::string report;
  const bool good = tessarin::helper::check_config(path, report);
  std::fputs(report.c_str(), stdout);
  return good ? 0 : 1;
}

// A setting of the configuration, unless the environment variable `name` is
// set (tests and the demo), which wins.
std::string configured_or_environment(
    const tessarin::Result<std::optional<tessarin::helper::HelperConfig>>& config,
    std::string tessarin::helper::HelperConfig::*setting, const char* name) {
  if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  if (config && *config) return (**config).*setting;
  return {};
}

tessarin::helper::SessionSetup session_setup(
    const tessarin::Result<std::optional<tessarin::helper::HelperConfig>>& config) {
  using namespace tessarin::helper;
  SessionSetup setup;
  if (!config) {
    // The session answers every request with this text, so the operator sees it.
    diagnose(config.error());
    setup.unusable_reason = config.error();
    return setup;
  }
  const std::string path = catalog_path();
  if (auto catalog = Catalog::load(path)) {
    setup.catalog = std::make_shared<const Catalog>(std::move(*catalog));
  } else {
    diagnose(catalog.error());
    setup.unusable_reason = catalog.error();
  }

  const std::string settings = settings_file(*config);
  if (settings.empty()) {
    diagnose("no settings file: the settings last as long as the helper");
  } else {
    const std::string account = operator_account();
    const auto folder = std::filesystem::path(settings).parent_path();
    setup.store.emplace(settings, (folder / draft_file_name(account)).string());
  }
  if (const std::string audit = audit_file(*config, settings); !audit.empty()) {
    setup.audit.emplace(audit);
  }
  setup.by = operator_from_environment();
  if (*config && !(*config)->apply_command.empty()) {
    const HelperConfig& server = **config;
    setup.host = std::make_shared<CommandGameHost>(server.apply_command, server.status_command,
                                                   std::chrono::seconds(server.apply_time_limit_s));
  }
  return setup;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessarin::helper;
  if (argc >= 2 && std::strcmp(argv[1], "--history") == 0) return print_history(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--check-config") == 0) {
    return check_configuration(argc, argv);
  }
  if (argc >= 2) {
    std::fprintf(stderr, "usage: %s [--history [N] | --check-config [FILE]]\n", helper_name);
    return 2;
  }

  // A closed output must end the helper with a diagnostic, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  take_ending_signals();

  const auto config = configuration();
  Session session(session_setup(config));
  Protocol protocol(
      session, event_log_from_environment(),
      configured_or_environment(config, &HelperConfig::ui_bundle, "GUI_SESSION_UI_BUNDLE"),
      configured_or_environment(config, &HelperConfig::native_feed, "GUI_SESSION_NATIVE_FEED"));
  LineReader reader(read_stdin, max_request_line);
  // Reading the catalog left its text and its unresolved form free among
  // what the session keeps: a third of the helper's memory, given back
  // before it waits for its first request.
  tessarin::give_back_free_memory(0);

  for (;;) {
    auto line = reader.next();
    if (!line) {
      diagnose("cannot read requests: " + line.error());
      return 1;
    }
    if (!*line) return 0;
    std::string response =
        (*line)->too_long ? Protocol::answer_too_long() : protocol.answer((*line)->text);
    response.push_back('\n');
    if (auto written = write_stdout(response); !written) {
      diagnose("cannot write response: " + written.error());
      return 1;
    }
  }
}
