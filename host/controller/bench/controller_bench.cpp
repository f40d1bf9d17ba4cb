// controller_state through the command table, in process, against a trivial
// command that takes the same road (argument check, blocking pool, reply)
// and does nothing: `request` without a link. Both run here, one after the
// other, over the real controller source with whatever is attached.
//
// Without the web view's own round trip, what is left is the one hand-off
// that the trivial command lacks (pool thread to controller worker and back),
// so the ratio here shows that hand-off at its largest. The document's view,
// the same two commands called from the page of the real program, is the
// command round trip benchmark (bench_shell).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/commands.h"

namespace {

using namespace tessarin;

class NoEvents final : public host::HostEvents {
 public:
  void emit(std::string_view, std::string) override {}
  bool run_script(std::string_view, std::string) override { return false; }
};

// Counts answers; the bench waits for each before the next call, as the
// document's poll does.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t count = 0;
  std::string last;
};

class CountingSink final : public shell::ReplySink {
 public:
  explicit CountingSink(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
  void deliver(Result<JsonText> outcome) noexcept override {
    {
      std::lock_guard lock(answers_->mutex);
      ++answers_->count;
      answers_->last = outcome ? std::string(outcome->text()) : outcome.error();
    }
    answers_->arrived.notify_one();
  }

 private:
  std::shared_ptr<Answers> answers_;
};

struct Bench {
  host::CommandTable table{host::make_shared_state(), std::make_shared<NoEvents>()};
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();

  void call(std::string_view name, const std::string& args) {
    std::unique_lock lock(answers->mutex);
    const std::size_t before = answers->count;
    lock.unlock();
    table.dispatch(name, args, shell::Reply(std::make_unique<CountingSink>(answers)));
    lock.lock();
    answers->arrived.wait(lock, [&] { return answers->count > before; });
  }

  // Seconds of one call.
  double timed_call(std::string_view name, const std::string& args) {
    const auto start = std::chrono::steady_clock::now();
    call(name, args);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

}  // namespace

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

int main() {
  Bench bench;
  // Warm up: the first controller call starts the worker and the controller
  // interfaces, and the pool grows its threads.
  for (int i = 0; i < 200; ++i) {
    bench.call("controller_state", R"({"mode":"auto"})");
    bench.call("request", R"({"value":null})");
  }
  bench.call("controller_state", R"({"mode":"auto"})");
  std::printf("controller_state through the command table, in process\n");
  std::printf("  answer with what is attached: %s\n", bench.answers->last.c_str());

  struct Kind {
    const char* label;
    const char* command;
    std::string args;
    std::vector<double> seconds;
  };
  const std::vector<Kind> kinds = {
      {"baseline: trivial pool command (request)", "request", R"({"value":null})", {}},
      {"controller_state(\"auto\")", "controller_state", R"({"mode":"auto"})", {}},
      {"controller_state(\"xinput\")", "controller_state", R"({"mode":"xinput"})", {}},
      {"controller_state(\"dinput\")", "controller_state", R"({"mode":"dinput"})", {}},
  };

  // Paced: one call per millisecond, so every thread on the way sleeps between
  // calls as it does under the document's 35 ms poll. Back to back: each call
  // as soon as the last answered. The kinds take turns call by call, so a busy
  // moment of the machine falls on all of them alike; medians per call.
  struct Pace {
    const char* name;
    std::chrono::microseconds gap;
    int calls;
  };
  for (const Pace& pace : {Pace{"paced, 1 ms apart", std::chrono::microseconds(1000), 1500},
                           Pace{"back to back", std::chrono::microseconds(0), 5000}}) {
    std::vector<Kind> runs = kinds;
    for (int i = 0; i < pace.calls; ++i) {
      for (auto& kind : runs) {
        if (pace.gap.count() > 0) std::this_thread::sleep_for(pace.gap);
        kind.seconds.push_back(bench.timed_call(kind.command, kind.args));
      }
    }
    std::printf("  %s, median per call\n", pace.name);
    const double baseline = median(runs.front().seconds);
    for (const auto& kind : runs) {
      const double per_call = median(kind.seconds);
      std::printf("    %-42s %8.2f us   ratio %.2f to the baseline\n", kind.label, per_call * 1e6,
                  per_call / baseline);
    }
  }
  std::printf("  the hand-off to the controller worker, with nothing around it; the target\n"
              "  (within 2.00 of an empty command) is for calls from the page: bench_shell\n");
  return 0;
}
