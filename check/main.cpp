// gui-session-check: starts a session helper and checks that it speaks the
// program's interface, rule by rule.
//
//   gui-session-check [--json] [--seed N] [--events N] [--walk-events N] [--allow-apply]
//                     -- COMMAND [ARG...]
//
// COMMAND runs as the program runs the helper: from the executable search
// path, standard error discarded. The walk and tour never take an Apply row,
// which would save random settings and hand them to the game host, unless
// --allow-apply says the helper is a scratch instance. --reply-limit-ms
// shortens the program's time limit for a reply, for the checker's own tests. Exit status 0 when every rule passes, 1 when
// one fails, 2 when the command line is wrong.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "check/checker.h"
#include "check/report.h"

namespace {

constexpr const char* usage =
    "usage: gui-session-check [--json] [--seed N] [--events N] [--walk-events N] [--allow-apply]\n"
    "                         -- COMMAND [ARG...]\n"
    "  Starts the session helper COMMAND and checks every rule of the program's interface.\n"
    "  Run it against a test instance of the helper with a store of its own and no apply\n"
    "  command: its events change the unapplied settings like an operator's.\n"
    "  --json          the report as one JSON object on standard output\n"
    "  --seed N        seed of the random tour (default 1)\n"
    "  --events N      events of the random tour (default 500)\n"
    "  --walk-events N at most N events for the walk over the helper's pages (default 4000)\n"
    "  --allow-apply   also take the Apply rows, which save random settings and run the\n"
    "                  helper's apply command: only for a scratch instance\n"
    "  --reply-limit-ms N  a shorter time limit for a reply than the program's 15000 ms\n"
    "                  (for tests of the checker itself)\n";

bool read_count(const char* text, std::uint64_t& out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  out = std::strtoull(text, &end, 10);
  return *end == '\0' && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
  // A helper that goes away must give a finding, not end the checker.
  std::signal(SIGPIPE, SIG_IGN);

  tessarin::check::Options options;
  bool as_json = false;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view arg = argv[at];
    std::uint64_t count = 0;
    if (arg == "--") {
      ++at;
      break;
    } else if (arg == "--json") {
      as_json = true;
    } else if (arg == "--allow-apply") {
      options.allow_apply = true;
    } else if (arg == "--reply-limit-ms" && at + 1 < argc && read_count(argv[at + 1], count) &&
               count > 0 &&
               count <= static_cast<std::uint64_t>(tessarin::check::link_reply_limit().count())) {
      ++at;
      options.reply_limit = std::chrono::milliseconds(count);
    } else if ((arg == "--seed" || arg == "--events" || arg == "--walk-events") && at + 1 < argc &&
               read_count(argv[at + 1], count)) {
      ++at;
      if (arg == "--seed") options.seed = count;
      if (arg == "--events") options.events = count;
      if (arg == "--walk-events") options.walk_events = count;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    } else if (arg.starts_with("-")) {
      std::fprintf(stderr, "gui-session-check: unknown or incomplete option %s\n%s", argv[at],
                   usage);
      return 2;
    } else {
      break;
    }
  }
  for (; at < argc; ++at) options.command.emplace_back(argv[at]);
  if (options.command.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  options.progress = [](std::size_t sent, std::size_t total) {
    std::fprintf(stderr, "gui-session-check: tour %zu/%zu events\n", sent, total);
  };

  tessarin::check::Report report;
  tessarin::check::Checker checker(options, report);
  checker.run();
  if (as_json) {
    const std::string text =
        report.json().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
  } else {
    std::fputs(report.text().c_str(), stdout);
  }
  return report.passed() ? 0 : 1;
}
