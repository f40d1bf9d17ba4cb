#include "host/controller/worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "host/controller/platform_source.h"

namespace tessarin::controller {

namespace {

// A read takes some microseconds: the caller watches for the answer this long
// before it sleeps, so the usual call costs no extra wake-up of its thread.
constexpr std::chrono::microseconds answer_spin{200};

// The one-answer channel of one call.
struct ReplySlot {
  enum Status { pending, answered, dropped };
  std::atomic<Status> status{pending};
  std::mutex mutex;
  std::condition_variable settled;
  ControllerState value;

  void finish(Status how, ControllerState answer = {}) {
    {
      std::lock_guard lock(mutex);
      value = std::move(answer);
      status.store(how, std::memory_order_release);
    }
    settled.notify_one();
  }
};

// The worker's end of a reply channel. Destroyed unanswered, it tells the
// caller at once that no answer will come.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) = delete;  // would lose a waiting caller
  ~ReplySender() {
    if (slot_) slot_->finish(ReplySlot::dropped);
  }

  // A caller that stopped waiting never reads the answer; it goes with the slot.
  void answer(ControllerState state) {
    std::exchange(slot_, nullptr)->finish(ReplySlot::answered, std::move(state));
  }

 private:
  std::shared_ptr<ReplySlot> slot_;
};

struct Request {
  Mode mode;
  ReplySender reply;
};

// What the worker keeps between requests. The device is declared after the
// source it came from, so it is always released first.
class WorkerState {
 public:
  WorkerState(ControllerWorker::SourceFactory make_source, const ControllerWorker::Clock& now)
      : make_source_(std::move(make_source)), now_(now) {
    next_search_ = now_();
    make_source_now();
  }

  ControllerState serve(Mode mode) {
    // A source that could not be made, or that failed, is made again at the
    // next search, whatever the mode: without it no pad can be read either.
    if (!source_ && now_() >= next_search_) make_source_now();
    XInputSlots slots;
    std::optional<DInputRecord> record;
    if (source_) {
      try {
        source_->refresh();
        if (mode != Mode::dinput) slots = source_->read_slots();
        if (mode != Mode::xinput) record = read_device();
      } catch (...) {
        // The source is in a state nobody knows: let it go with its device
        // and make a new one at the next search. Failures of the controller
        // interfaces are "not connected" answers, never the end of the worker.
        release();
        next_search_ = now_() + search_interval;
        slots = XInputSlots{};
        record.reset();
      }
    }
    return answer(mode, slots, record);
  }

  void release() {
    device_.reset();
    source_.reset();
  }

 private:
  static ControllerState answer(Mode mode, const XInputSlots& slots,
                                const std::optional<DInputRecord>& record) {
    if (mode == Mode::xinput) return ControllerState{xinput_result(slots), {}, {}};
    if (mode == Mode::dinput) return ControllerState{dinput_result(record), {}, {}};
    return combined_state(xinput_result(slots), dinput_result(record));
  }

  void make_source_now() {
    try {
      source_ = make_source_();
    } catch (...) {
      source_ = nullptr;
    }
    // Counted from the end of the attempt, as a search is.
    if (!source_) next_search_ = now_() + search_interval;
  }

  std::optional<DInputRecord> read_device() {
    if (!device_ && now_() >= next_search_) {
      device_ = source_->search_device();
      // Counted from the end of the search, found or not, so a slow search
      // cannot follow another at once.
      next_search_ = now_() + search_interval;
    }
    if (!device_) return std::nullopt;
    std::optional<DInputRecord> record;
    try {
      record = device_->read();
    } catch (...) {
      record = std::nullopt;
    }
    // An unplugged device fails its read: release it, and search again once
    // the search time has come.
    if (!record) device_.reset();
    return record;
  }

  ControllerWorker::SourceFactory make_source_;
  const ControllerWorker::Clock& now_;
  std::chrono::steady_clock::time_point next_search_;
  std::unique_ptr<ControllerSource> source_;
  std::unique_ptr<JoystickDevice> device_;
};

}  // namespace

struct ControllerWorker::Channel {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Request> queue;
  bool closed = false;   // no more requests will come
  bool stopped = false;  // the worker has ended

  bool send(Request request) {
    {
      std::lock_guard lock(mutex);
      if (stopped || closed) return false;
      queue.push_back(std::move(request));
    }
    arrived.notify_one();
    return true;
  }

  // The next request; nothing once the channel is closed and drained.
  std::optional<Request> next() {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return !queue.empty() || closed; });
    if (queue.empty()) return std::nullopt;
    Request request = std::move(queue.front());
    queue.pop_front();
    return request;
  }

  std::size_t waiting() {
    std::lock_guard lock(mutex);
    return queue.size();
  }

  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    arrived.notify_one();
  }

  // The worker is gone: later sends fail, and queued requests are dropped so
  // their callers hear of it at once instead of waiting out their time.
  void stop() {
    std::deque<Request> dropped;
    std::lock_guard lock(mutex);
    stopped = true;
    dropped.swap(queue);
  }
};

namespace {

void run_worker(const std::shared_ptr<ControllerWorker::Channel>& channel,
                ControllerWorker::SourceFactory make_source, const ControllerWorker::Clock& now) {
  // Ends only when the request channel closes.
  WorkerState state(std::move(make_source), now);
  while (auto request = channel->next()) {
    try {
      request->reply.answer(state.serve(request->mode));
    } catch (...) {
      // The answer could not be built (memory ran out): the request goes
      // unanswered, so its caller hears at once, and the next is served.
    }
  }
  state.release();
  channel->stop();
}

}  // namespace

ControllerWorker::ControllerWorker(SourceFactory make_source, Clock now)
    : channel_(std::make_shared<Channel>()) {
  try {
    thread_ = std::thread(
        [channel = channel_, make = std::move(make_source), now = std::move(now)]() mutable {
          run_worker(channel, std::move(make), now);
        });
  } catch (const std::system_error&) {
    channel_->stop();  // every request answers that the worker is not there
  }
}

ControllerWorker::~ControllerWorker() {
  channel_->close();
  if (thread_.joinable()) thread_.join();
}

std::size_t ControllerWorker::waiting() const { return channel_->waiting(); }

Result<ControllerState> ControllerWorker::read(Mode mode) {
  auto slot = std::make_shared<ReplySlot>();
  const auto deadline = std::chrono::steady_clock::now() + answer_wait;
  if (!channel_->send(Request{mode, ReplySender(slot)})) return fail(worker_stopped_text);

  const auto spin_until = std::chrono::steady_clock::now() + answer_spin;
  while (slot->status.load(std::memory_order_acquire) == ReplySlot::pending &&
         std::chrono::steady_clock::now() < spin_until) {
    // The woken worker may be queued on this very core.
    std::this_thread::yield();
  }
  std::unique_lock lock(slot->mutex);
  if (!slot->settled.wait_until(lock, deadline,
                                [&] { return slot->status != ReplySlot::pending; })) {
    return fail(read_timed_out_text);
  }
  if (slot->status == ReplySlot::dropped) return fail(read_timed_out_text);
  return std::move(slot->value);
}

Result<std::string> controller_state(ControllerWorker& worker, std::string_view mode) {
  const auto parsed = parse_mode(mode);
  if (!parsed) return fail(unknown_mode_text);
  auto state = worker.read(*parsed);
  if (!state) return fail(std::move(state.error()));
  return to_json(*state);
}

Result<std::string> controller_state(std::string_view mode) {
  if (!parse_mode(mode)) return fail(unknown_mode_text);
  // Never destroyed: the worker lives as long as the process, and a reply
  // that comes after the caller gave up has a channel to go into.
  static ControllerWorker* const worker = new ControllerWorker(make_platform_source);
  return controller_state(*worker, mode);
}

}  // namespace tessarin::controller
