#include "link/existing_client.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "link/child_process.h"
#include "link/remote_command.h"
#include "tessarin/settings.h"

namespace tessarin::link {

namespace {

namespace texts {
constexpr const char* cannot_start = "Cannot start existing SSH client: ";
constexpr const char* missing_input = "Missing SSH input";
constexpr const char* missing_output = "Missing SSH output";
constexpr const char* session_closed = "SSH session closed";
constexpr const char* timed_out = "Existing SSH session timed out or closed";
}  // namespace texts

// The ssh client towards the built-in endpoint: no terminal, no prompts, only
// host keys the operator's own records hold, and a dead server noticed within
// about 10 s of silence.
std::vector<std::string> client_command_line() {
  return {
      "ssh",
      "-T",
      "-o",
      "BatchMode=yes",
      "-o",
      "StrictHostKeyChecking=yes",
      "-o",
      "ConnectTimeout=8",
      "-o",
      "ServerAliveInterval=5",
      "-o",
      "ServerAliveCountMax=2",
      std::string(settings::ssh_account) + "@" + settings::ssh_host,
      remote_command(settings::ssh_account),
  };
}

// The requester's progress observer as the worker sees it. Once the requester
// has given up, the observer (which may refer to the requester's state) is
// never called again.
class ObserverGate {
 public:
  explicit ObserverGate(ProgressObserver observer) : observer_(std::move(observer)) {}

  void report(std::uint64_t received) {
    std::lock_guard<std::mutex> held(mutex_);
    if (observer_) observer_(received);
  }

  // Waits for a report in progress to end.
  void close() {
    ProgressObserver dropped;
    std::lock_guard<std::mutex> held(mutex_);
    dropped.swap(observer_);
  }

 private:
  std::mutex mutex_;
  ProgressObserver observer_;
};

struct BridgeJob {
  RequestLine line;
  Sender<Result<JsonText>> reply;
  std::shared_ptr<ObserverGate> progress;  // null without an observer
};

// Both sides of the hand-off poll this long before they sleep. Two
// condition-variable wake-ups per exchange added about a quarter to a loopback
// round trip; a millisecond covers a typical one, and at ten polls a second
// costs at most about 2 % of one core.
constexpr std::chrono::microseconds hand_off_spin{1000};

// The only code that touches the child's pipes. It leaves after the first
// failed exchange or once the link has dropped its job sender.
void run_bridge_worker(Receiver<BridgeJob> jobs, std::unique_ptr<ByteSink> input,
                       std::unique_ptr<BufferedReader> reader) {
  try {
    while (auto job = jobs.recv(hand_off_spin)) {
      auto written = input->write_all(std::span<const char>(job->line.data(), job->line.size()));
      job->line.wipe();

      Result<JsonText> result = [&]() -> Result<JsonText> {
        if (!written) return fail(std::move(written.error()));
        ProgressObserver progress;
        if (job->progress) {
          progress = [gate = job->progress](std::uint64_t received) { gate->report(received); };
        }
        return read_response(*reader, progress);
      }();
      if (!result) {
        // Closed before the reply goes out, so a request made right after
        // this failure already finds the link closed.
        jobs.reset();
        job->reply.send(std::move(result));
        break;
      }
      job->reply.send(std::move(result));  // dropped if the requester gave up
    }
  } catch (...) {
    // Nothing unexpected may end the program from a detached thread: the
    // pending job's reply channel closes and its requester reports the link
    // closed.
  }
  jobs.reset();
  input.reset();
  reader.reset();
}

}  // namespace

struct ExistingClientLink::State {
  ChildProcess child;
  Sender<BridgeJob> jobs;
};

ExistingClientLink::ExistingClientLink(std::unique_ptr<State> state) : state_(std::move(state)) {}

ExistingClientLink::~ExistingClientLink() {
  state_->child.terminate();
  state_->child.wait();
  // A worker still waiting for a job leaves now; one still reading has seen
  // the end of the output and leaves after its failed exchange.
  state_->jobs.reset();
}

Result<JsonText> ExistingClientLink::exchange(RequestLine& line, const ProgressObserver& progress) {
  auto [reply, replies] = make_channel<Result<JsonText>>();
  auto gate = progress ? std::make_shared<ObserverGate>(progress) : nullptr;

  const auto deadline = std::chrono::steady_clock::now() + exchange_limit;
  if (!state_->jobs.send(BridgeJob{std::move(line), std::move(reply), gate})) {
    return fail(texts::session_closed);
  }
  if (auto answer = replies.recv_until(deadline, hand_off_spin)) return std::move(*answer);

  if (gate) gate->close();
  state_->child.terminate();
  return fail(texts::timed_out);
}

Result<std::unique_ptr<ExistingClientLink>> spawn_existing_client() {
  const auto command_line = client_command_line();
  auto child = ChildProcess::spawn(command_line);
  if (!child) return fail(texts::cannot_start + child.error());

  auto input = child->take_input();
  if (!input) return fail(texts::missing_input);
  auto output = child->take_output();
  if (!output) return fail(texts::missing_output);

  auto reader = std::make_unique<BufferedReader>(std::move(output));
  auto [jobs, queue] = make_channel<BridgeJob>();
  std::thread(run_bridge_worker, std::move(queue), std::move(input), std::move(reader)).detach();

  auto state = std::make_unique<ExistingClientLink::State>(
      ExistingClientLink::State{std::move(*child), std::move(jobs)});
  return std::unique_ptr<ExistingClientLink>(new ExistingClientLink(std::move(state)));
}

}  // namespace tessarin::link
