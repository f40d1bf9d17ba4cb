// libFuzzer target: the command table's argument checks over arbitrary
// arguments from the document (a page can come from a helper's bundle).
//
// Input layout: byte 0 picks the command, the rest is its arguments' JSON
// text. Only commands whose bodies stay in the process are dispatched (no
// network, no child process): `handoff`, `resume`, `disconnect`, and
// `request` and `sync_ui` over an empty link slot; `connect`'s endpoint is
// read by its reader alone, as its body would reach the network. Checked:
// every call is answered, and exactly once; the command table's reader
// accepts exactly the texts that the response reader accepts.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/json_tree.h"
#include "host/commands.h"
#include "link/endpoint.h"

namespace {

using namespace tessarin;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "arguments_fuzz: %s\n", what);
  std::abort();
}

class NoEvents final : public host::HostEvents {
 public:
  void emit(std::string_view, std::string) override {}
  bool run_script(std::string_view, std::string) override { return false; }
};

struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
};

class CountingSink final : public shell::ReplySink {
 public:
  explicit CountingSink(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
  void deliver(Result<JsonText>) noexcept override {
    {
      std::lock_guard lock(answers_->mutex);
      ++answers_->count;
    }
    answers_->arrived.notify_all();
  }

 private:
  std::shared_ptr<Answers> answers_;
};

constexpr std::string_view dispatched[] = {"handoff", "resume",  "disconnect",
                                           "request", "sync_ui", "no_such_command"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string args(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t pick = data[0] % (std::size(dispatched) + 1);

  // The arguments' reader and the responses' reader judge every text alike.
  check(json::Tree::read(args, max_json_depth).tree.has_value() == JsonText::parse(args).has_value(),
        "the arguments' reader and the responses' reader disagree");

  if (pick == std::size(dispatched)) {
    const auto value = nlohmann::json::parse(args, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) {
      const auto endpoint = link::endpoint_from_json(value);
      if (!endpoint) check(!endpoint.error().empty(), "a refused endpoint has no error text");
    }
    return 0;
  }

  static host::CommandTable table(host::make_shared_state(), std::make_shared<NoEvents>());
  auto answers = std::make_shared<Answers>();
  table.dispatch(dispatched[pick], std::move(args),
                 shell::Reply(std::make_unique<CountingSink>(answers)));
  std::unique_lock lock(answers->mutex);
  check(
      answers->arrived.wait_for(lock, std::chrono::seconds(20), [&] { return answers->count > 0; }),
      "a call was not answered");
  lock.unlock();
  // A second answer would come from the same task at once, if at all.
  std::this_thread::yield();
  lock.lock();
  check(answers->count == 1, "a call was answered more than once");
  return 0;
}
