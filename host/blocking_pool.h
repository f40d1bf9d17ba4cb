#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/result.h"

namespace tessarin::host {

// Worker threads for blocking work. The pool grows on demand: a task never
// waits for another task to finish (a request that waits 15 s for the link
// lock must not hold up a controller read), an idle worker takes the next task,
// and a worker idle for `idle_timeout` ends.
class BlockingPool {
 public:
  using Task = std::move_only_function<void()>;

  explicit BlockingPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~BlockingPool();  // idle workers end; busy ones finish their task first, detached
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Starts `task` on an idle worker or on a new one. Fails with the reason
  // when no thread can be started; the task is then destroyed unrun.
  Result<void> submit(Task task);

  // Workers that exist now, and of those the ones running a task.
  std::size_t workers() const;
  std::size_t busy() const;

  struct State;  // shared with the workers, which may outlive the pool

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessarin::host
