#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace tessarin::host {

// The stack that building the application context gets.
inline constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Runs `work` on a new thread with a stack of `stack_size` bytes and waits for
// it; false when no such thread can be created (then `work` has not run).
bool run_with_stack(std::size_t stack_size, std::move_only_function<void()> work);

// The value that `make` builds on such a thread; nothing when the thread
// cannot be created.
template <class Make>
auto build_with_stack(std::size_t stack_size, Make make) -> std::optional<decltype(make())> {
  std::optional<decltype(make())> built;
  if (!run_with_stack(stack_size, [&] { built.emplace(make()); })) return std::nullopt;
  return built;
}

}  // namespace tessarin::host
