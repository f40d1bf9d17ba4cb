// The round trip of a trivial command from the document to the host and back,
// on the dispatch path and through the blocking pool, next to round trips
// that stay inside the page: a settled Promise (the page's cheapest
// asynchronous step) and a MessageChannel message (a task of the page's own
// event loop); and controller_state("auto") against the empty command
// (`request` without a link), taken in turn. Runs the real program under a
// private Xvfb.
#include <cstdio>

#include "tests/e2e/session.h"

int main() {
  using namespace tessarin::e2e;
  auto session = Session::start(TESSARIN_CONTROL_BENCH_PATH, "bench");
  if (!session) {
    std::fprintf(stderr, "bench: %s\n", session.error().c_str());
    return 1;
  }
  auto report = session->page_report(std::chrono::seconds(300));
  if (!report || report->contains("failed")) {
    std::fprintf(stderr, "bench: %s\n", report ? report->dump().c_str() : report.error().c_str());
    return 1;
  }
  const double promise = (*report)["promise_ms"];
  const double message = (*report)["message_ms"];
  std::printf("command round trip page -> host -> page, median per call\n");
  std::printf("  %-40s %9.2f us\n", "baseline: settled Promise in the page", promise * 1e3);
  std::printf("  %-40s %9.2f us\n", "baseline: MessageChannel in the page", message * 1e3);
  struct Row {
    const char* label;
    const char* key;
  };
  for (const auto& [label, key] : {Row{"dispatch path (resume)", "dispatch_ms"},
                                   Row{"blocking pool (controller_state)", "pool_ms"}}) {
    const double command = (*report)[key];
    std::printf("  %-40s %9.2f us   ratio %.0f to a Promise, %.1f to a message\n", label,
                command * 1e3, command / promise, command / message);
  }
  const double empty = (*report)["empty_ms"];
  const double controller = (*report)["pool_ms"];
  std::printf("controller_state(\"auto\") against the empty command, same run\n");
  std::printf("  %-40s %9.2f us\n", "baseline: empty command (request)", empty * 1e3);
  std::printf("  %-40s %9.2f us   ratio %.2f to the baseline (target: within 2.00)\n",
              "controller_state(\"auto\")", controller * 1e3, controller / empty);
  return 0;
}
