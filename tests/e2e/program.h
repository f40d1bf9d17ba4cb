#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tessarin::e2e {

// The program under test, started in a process group of its own with a
// controlled environment; the group is killed when this goes.
class Program {
 public:
  // Starts `path` with `arguments` on `display` (none when empty). The environment is ours
  // without a session bus, with `overrides` applied; output goes to `log_path`.
  static Result<Program> start(const std::string& path, const std::string& display,
                               const std::string& log_path,
                               const std::map<std::string, std::string>& overrides = {},
                               const std::vector<std::string>& arguments = {});
  Program(Program&& other) noexcept;
  Program& operator=(Program&&) = delete;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  pid_t pid() const noexcept { return pid_; }

  // Waits up to `limit` for the program to end; its wait status, or nothing
  // while it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

 private:
  explicit Program(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Runs a tool to completion, its output discarded; fails on a non-zero exit.
Result<void> run_quietly(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& overrides = {});

// A fresh folder under the build tree's scratch area for one test.
std::string scratch_folder(const std::string& name);

// A process and all its descendants (the web view's processes, the ssh
// client and what it started), the root first.
std::vector<pid_t> process_tree(pid_t root);

}  // namespace tessarin::e2e
