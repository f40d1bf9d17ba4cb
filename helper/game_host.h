#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"

namespace tessarin::helper {

// What became of handing the saved settings to the game host.
struct ApplyOutcome {
  bool applied = false;
  std::string reason;  // why not: the command's last line of standard error, or ours
};

// The game host as the session sees it: something that takes a settings file
// and, later, says whether it runs it. Asked only between requests, so nothing
// here may block the request loop.
class GameHost {
 public:
  virtual ~GameHost() = default;
  // Starts handing over the settings file; an error when nothing could start.
  virtual Result<void> start_apply(const std::string& settings_file) = 0;
  // std::nullopt while the host is still taking the settings.
  virtual std::optional<ApplyOutcome> apply_outcome() = 0;
  // Whether the game runs; std::nullopt when the host cannot say.
  virtual std::optional<bool> running() = 0;
};

// One command run as its own process group, without a shell: standard input
// and output are /dev/null, standard error is read for its last line as it is
// written, so a command that writes much never waits on the pipe. When the
// command ends, or past its time limit, whatever is left in its group is
// killed, and the journal names it.
class ChildCommand {
 public:
  struct Ended {
    bool success = false;  // exited with status 0
    std::string reason;    // when not: the last line of standard error, or what ended it
    // What was left running in the command's group and stopped with it, as
    // "name (pid N)".
    std::vector<std::string> stopped;
  };

  static Result<std::unique_ptr<ChildCommand>> start(const std::vector<std::string>& argv,
                                                     std::chrono::milliseconds limit);
  ~ChildCommand();
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  // Never blocks; std::nullopt while the command runs.
  std::optional<Ended> poll();
  // The process group, which is the command's process id.
  int group() const { return pid_; }

 private:
  ChildCommand(int pid, int error_fd, std::chrono::steady_clock::time_point deadline,
               std::chrono::milliseconds limit, std::string name);
  void drain();
  void take(const char* bytes, std::size_t size);
  void stop_draining();
  std::vector<std::string> stop_group(bool exited);
  Ended finish(int status);

  int pid_;
  int error_fd_;
  int wake_[2] = {-1, -1};  // written to end the drain
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds limit_;
  std::string name_;
  std::mutex lines_;
  std::string pending_;    // the line being written
  std::string last_line_;  // the last complete, non-blank line
  std::thread drainer_;
};

// The host a server configures: an apply command that gets the settings file
// as its last argument, and a status command asked at most every few seconds.
// With no apply command every Apply fails to start; the session does not
// make one then.
class CommandGameHost : public GameHost {
 public:
  CommandGameHost(std::vector<std::string> apply, std::vector<std::string> status,
                  std::chrono::milliseconds apply_limit)
      : apply_(std::move(apply)), status_(std::move(status)), apply_limit_(apply_limit) {}

  Result<void> start_apply(const std::string& settings_file) override;
  std::optional<ApplyOutcome> apply_outcome() override;
  std::optional<bool> running() override;

 private:
  std::vector<std::string> apply_;
  std::vector<std::string> status_;
  std::chrono::milliseconds apply_limit_;
  std::unique_ptr<ChildCommand> applying_;
  std::unique_ptr<ChildCommand> asking_;
  std::optional<bool> running_;
  std::chrono::steady_clock::time_point next_ask_{};
};

}  // namespace tessarin::helper
