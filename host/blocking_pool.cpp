#include "host/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace tessarin::host {

// Shared with the detached workers, so a worker that outlives the pool still
// has somewhere to look.
struct BlockingPool::State {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> queue;
  std::size_t workers = 0;
  std::size_t idle = 0;
  bool closing = false;
  std::chrono::milliseconds idle_timeout;
};

namespace {

void work(const std::shared_ptr<BlockingPool::State>& state, BlockingPool::Task first) {
  BlockingPool::Task task = std::move(first);
  std::unique_lock lock(state->mutex);
  for (;;) {
    lock.unlock();
    try {
      task();
    } catch (...) {
      // Commands catch their own failures; this only keeps the worker alive.
    }
    task = nullptr;  // the task's captures go before the worker looks for more
    lock.lock();

    ++state->idle;
    const bool woke = state->wake.wait_for(lock, state->idle_timeout,
                                           [&] { return state->closing || !state->queue.empty(); });
    --state->idle;
    if (!woke || state->queue.empty()) break;
    task = std::move(state->queue.front());
    state->queue.pop_front();
  }
  --state->workers;
}

}  // namespace

BlockingPool::BlockingPool(std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
  state_->idle_timeout = idle_timeout;
}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake.notify_all();
}

Result<void> BlockingPool::submit(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    // Only as many queued tasks as idle workers to take them: a task never
    // waits behind a busy one.
    if (state_->idle > state_->queue.size()) {
      state_->queue.push_back(std::move(task));
      state_->wake.notify_one();
      return {};
    }
    ++state_->workers;
  }
  try {
    std::thread(work, state_, std::move(task)).detach();
    return {};
  } catch (const std::system_error& error) {
    std::lock_guard lock(state_->mutex);
    --state_->workers;
    return fail(std::string("Unable to start a worker thread: ") + error.what());
  }
}

std::size_t BlockingPool::workers() const {
  std::lock_guard lock(state_->mutex);
  return state_->workers;
}

std::size_t BlockingPool::busy() const {
  std::lock_guard lock(state_->mutex);
  return state_->workers - state_->idle;
}

}  // namespace tessarin::host
