#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tessarin {

// An unbounded thread-safe queue with a sending and a receiving end. Either
// side learns when the other has gone: the receiver once every sender has been
// dropped and the queue is empty, a sender once the receiver has been dropped.
template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiving = true;
  // Mirrors "queue not empty or no sender left", readable without the mutex,
  // so a spinning receiver does not contend with the sender for the lock.
  std::atomic<bool> settled{false};
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard<std::mutex> held(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    reset();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Queues the value; false (and the value dropped) once the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard<std::mutex> held(state_->mutex);
      if (!state_->receiving) return false;
      state_->queue.push_back(std::move(value));
      state_->settled.store(true, std::memory_order_release);
    }
    state_->ready.notify_one();
    return true;
  }

  void reset() noexcept {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard<std::mutex> held(state_->mutex);
      last = --state_->senders == 0;
      if (last) state_->settled.store(true, std::memory_order_release);
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { reset(); }

  // Waits for the next value; nothing once the queue is empty and every
  // sender has gone. With a spin time, the receiver first polls for that long
  // (yielding between polls) before it sleeps: a value that comes within it
  // costs no wake-up, which matters when the two sides hand work back and
  // forth many times a second.
  std::optional<T> recv(std::chrono::microseconds spin = {}) {
    spin_until(std::chrono::steady_clock::now() + spin);
    std::unique_lock<std::mutex> held(state_->mutex);
    state_->ready.wait(held, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(held);
  }

  // As recv(), but also nothing once the deadline has passed.
  template <class Clock, class Duration>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline,
                              std::chrono::microseconds spin = {}) {
    spin_until(std::chrono::steady_clock::now() + spin);  // short beside any deadline
    std::unique_lock<std::mutex> held(state_->mutex);
    state_->ready.wait_until(held, deadline,
                             [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(held);
  }

  // Later sends fail; values still queued are dropped, outside the lock, since
  // dropping them may close other channels.
  void reset() noexcept {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard<std::mutex> held(state_->mutex);
      state_->receiving = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void spin_until(std::chrono::steady_clock::time_point until) const {
    while (!state_->settled.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  }

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    state_->settled.store(!state_->queue.empty() || state_->senders == 0,
                          std::memory_order_relaxed);
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tessarin
