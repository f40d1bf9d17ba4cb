/*
 * Runs the helper as a child process and trades one request line for one reply line with it. A
 * thread moves the child's output into a Pump as it arrives; during send() the reader draws from
 * there through PumpSource, and what lies there between requests is unsolicited. The Pump also
 * copies what it delivers, so that send() can show the reply as received. A time-out terminates
 * the child and is final: later sends are refused.
 */
#include "check/helper_process.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "link/bridge.h"
#include "link/child_process.h"
#include "link/existing_client.h"

namespace tessarin::check {

namespace {

// Everything the helper writes, read as soon as it arrives, so that output no
// request asked for can be seen before the next request goes out.
class Pump {
 public:
  // Runs on the pump thread until the output ends or fails. The read happens outside the lock, so
  // a silent helper does not block the other methods.
  void run(link::ByteSource& source) {
    std::string chunk(65536, '\0');
    for (;;) {
      auto got = source.read_some(chunk);
      std::lock_guard<std::mutex> held(mutex_);
      if (!got || *got == 0) {
        ended_ = true;
        if (!got) failure_ = got.error();
        changed_.notify_all();
        return;
      }
      pending_.append(chunk, 0, *got);
      changed_.notify_all();
    }
  }

  // Hands at most into.size() bytes to the reader and keeps a copy of them.
  Result<std::size_t> deliver(std::span<char> into) {
    std::unique_lock<std::mutex> held(mutex_);
    // Has no time limit of its own: it wakes on new bytes or on the end of the output. That is why
    // send() terminates the child after a time-out.
    changed_.wait(held, [&] { return head_ < pending_.size() || ended_; });
    // Buffered bytes go out before the end or a failure is told, so a reply written just before
    // exit is not lost.
    if (head_ == pending_.size()) {
      if (!failure_.empty()) return fail(failure_);
      return 0;
    }
    const std::size_t count = std::min(into.size(), pending_.size() - head_);
    std::copy_n(pending_.data() + head_, count, into.data());
    delivered_.append(pending_, head_, count);
    head_ += count;
    // Moving head_ saves shifting the buffer at each read. Ten bytes read four at a time put it at
    // 4, 8 and 10, and then both are reset.
    if (head_ == pending_.size()) {
      pending_.clear();
      head_ = 0;
    }
    return count;
  }

  // The bytes delivered since the last call.
  std::string take_delivered() {
    std::lock_guard<std::mutex> held(mutex_);
    return std::exchange(delivered_, {});
  }

  // Returns what the reader has not yet been given. These bytes do not enter delivered_ and so
  // appear in no reply.
  std::string take_pending() {
    std::lock_guard<std::mutex> held(mutex_);
    std::string out = pending_.substr(head_);
    pending_.clear();
    head_ = 0;
    return out;
  }

  bool ended() const {
    std::lock_guard<std::mutex> held(mutex_);
    // Unread bytes still count as output, so a helper that has answered and exited is not taken
    // for gone until its reply is read.
    return ended_ && head_ == pending_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  std::size_t head_ = 0;
  std::string delivered_;
  std::string failure_;
  bool ended_ = false;
};

class PumpSource final : public link::ByteSource {
 public:
  explicit PumpSource(std::shared_ptr<Pump> pump) : pump_(std::move(pump)) {}
  Result<std::size_t> read_some(std::span<char> into) override { return pump_->deliver(into); }

 private:
  std::shared_ptr<Pump> pump_;
};

}  // namespace

// start() fills this by position, so a change in the order of members must be made there too.
struct HelperProcess::State {
  link::ChildProcess child;
  std::unique_ptr<link::ByteSink> input;
  std::shared_ptr<Pump> pump;
  std::unique_ptr<link::BufferedReader> reader;
  std::thread pump_thread;
  std::chrono::milliseconds reply_limit{};
  bool timed_out = false;
};

HelperProcess::HelperProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

HelperProcess::~HelperProcess() {
  // Ending the child closes its side of the pipe, which lets Pump::run() return and the join
  // finish. Destroying a thread that is still joinable would end the whole checker.
  state_->child.terminate();
  state_->child.wait();
  if (state_->pump_thread.joinable()) state_->pump_thread.join();
}

Result<std::unique_ptr<HelperProcess>> HelperProcess::start(const std::vector<std::string>& command,
                                                            std::chrono::milliseconds reply_limit) {
  auto child = link::ChildProcess::spawn(command);
  if (!child) return fail("Cannot start the helper: " + child.error());
  auto state = std::make_unique<State>(
      State{std::move(*child), nullptr, nullptr, nullptr, {}, reply_limit, false});
  state->input = state->child.take_input();
  auto output = state->child.take_output();
  if (!state->input || !output) return fail("Cannot start the helper: no pipes");
  state->pump = std::make_shared<Pump>();
  state->reader = std::make_unique<link::BufferedReader>(std::make_unique<PumpSource>(state->pump));
  // The thread shares ownership of the pump and owns the source, so both last until run() returns.
  state->pump_thread = std::thread(
      [pump = state->pump, source = std::shared_ptr<link::ByteSource>(std::move(output))] {
        pump->run(*source);
      });
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<HelperProcess>(new HelperProcess(std::move(state)));
}

Exchange HelperProcess::send(std::string_view line) {
  Exchange exchange{std::string(line), {}, fail(std::string()), {}, {}, false};
  if (state_->timed_out) {
    exchange.result = fail("The helper was ended after a time-out");
    return exchange;
  }
  std::string bytes(line);
  bytes.push_back('\n');

  const auto started = std::chrono::steady_clock::now();
  // Writing counts against the limit as well: a helper that does not read its input can block a
  // long line once the pipe is full.
  auto answer = std::async(std::launch::async, [&]() -> Result<JsonText> {
    if (auto written = state_->input->write_all(bytes); !written) return fail(written.error());
    if (auto flushed = state_->input->flush(); !flushed) return fail(flushed.error());
    return link::read_response(*state_->reader);
  });
  if (answer.wait_for(state_->reply_limit) == std::future_status::timeout) {
    // As the program does: the link is torn down.
    exchange.timed_out = true;
    state_->timed_out = true;
    // Has to come before the wait, as it releases a blocked read or write. The wait in turn is
    // needed because the task refers to local variables of this call.
    state_->child.terminate();
    answer.wait();
    exchange.elapsed = std::chrono::steady_clock::now() - started;
    exchange.result = fail("No reply in time: the program ends the link");
    // Whatever part of a reply had arrived is kept for the finding.
    exchange.reply = state_->pump->take_delivered();
    return exchange;
  }
  exchange.result = answer.get();
  exchange.elapsed = std::chrono::steady_clock::now() - started;

  // The reader took the reply line and maybe bytes beyond it, which it would
  // hand out as the start of the next reply.
  std::string delivered = state_->pump->take_delivered();
  // Delivered bytes {"ok":true}, a line feed and abc give the reply {"ok":true} and the extra abc.
  // With no line feed, all of it becomes the reply.
  const auto end = delivered.find('\n');
  if (end == std::string::npos) {
    exchange.reply = std::move(delivered);
  } else {
    exchange.reply = delivered.substr(0, end);
    exchange.extra = delivered.substr(end + 1);
  }
  if (!exchange.extra.empty()) {
    // Empties the reader's buffer so that the next reply starts clean; the dropped bytes remain in
    // exchange.extra for the framing rule.
    if (auto left = state_->reader->fill(); left) state_->reader->consume(left->size());
  }
  return exchange;
}

std::string HelperProcess::take_unsolicited(std::chrono::milliseconds settle) {
  if (settle.count() > 0) std::this_thread::sleep_for(settle);
  return state_->pump->take_pending();
}

std::string HelperProcess::ended_how() {
  // A helper that closed its output is usually on its way out.
  const auto how = state_->child.ended_within(std::chrono::seconds(2));
  if (!how) return "closed its output and still runs";
  return (how->starts_with("signal") ? "ended by " : "ended with ") + *how;
}

bool HelperProcess::timed_out() const {
  return state_->timed_out;
}

bool HelperProcess::alive() const {
  // Goes by the output, not the process: a child that closed its output but still runs counts as
  // gone, since no reply can come from it.
  return !state_->timed_out && !state_->pump->ended();
}

}  // namespace tessarin::check
