// The child process on POSIX systems: posix_spawnp with pipes, SIGKILL and waitpid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/child_process.h"
#include "link/fd_stream.h"
#include "link/sigpipe.h"

namespace tessarin::link {

struct ChildProcess::Native {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;         // waitpid's, once reaped
  FileDescriptor input;   // our end of the child's standard input
  FileDescriptor output;  // our end of its standard output
};

namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() noexcept { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

Result<ChildProcess> ChildProcess::spawn(std::span<const std::string> argv) {
  if (argv.empty()) return fail(std::strerror(EINVAL));
  auto input = make_pipe();
  if (!input) return fail(std::move(input.error()));
  auto output = make_pipe();
  if (!output) return fail(std::move(output.error()));

  // Only the two pipe ends and /dev/null reach the child; every other
  // descriptor of ours, close-on-exec or not, is closed in it.
  SpawnActions actions;
  int error = posix_spawn_file_actions_adddup2(actions.get(), input->read_end.get(), STDIN_FILENO);
  if (error == 0) {
    error = posix_spawn_file_actions_adddup2(actions.get(), output->write_end.get(), STDOUT_FILENO);
  }
  if (error == 0) {
    error =
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (error == 0)
    error = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  // We ignore SIGPIPE and block signals on some threads; the child starts
  // with the default handling and an empty mask.
  SpawnAttributes attributes;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t mask;
  sigemptyset(&mask);
  if (error == 0) error = posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  if (error == 0) error = posix_spawnattr_setsigmask(attributes.get(), &mask);
  if (error == 0) {
    error =
        posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  if (error != 0) return fail(std::strerror(error));

  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  pid_t pid = -1;
  error = posix_spawnp(&pid, arguments.front(), actions.get(), attributes.get(), arguments.data(),
                       environ);
  if (error != 0) return fail(std::strerror(error));

  auto native = std::make_unique<Native>();
  native->pid = pid;
  native->input = std::move(input->write_end);
  native->output = std::move(output->read_end);
  // The child's ends close here, so its exit shows as the end of our streams.
  return ChildProcess(std::move(native));
}

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    terminate();
    wait();
    native_ = std::move(other.native_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  terminate();
  wait();
}

std::unique_ptr<ByteSink> ChildProcess::take_input() {
  if (!native_ || !native_->input) return nullptr;
  return std::make_unique<FdSink>(std::move(native_->input));
}

std::unique_ptr<ByteSource> ChildProcess::take_output() {
  if (!native_ || !native_->output) return nullptr;
  return std::make_unique<FdSource>(std::move(native_->output));
}

std::unique_ptr<ByteSink> ChildProcess::take_input(const Deadline& deadline) {
  if (!native_ || !native_->input) return nullptr;
  return std::make_unique<FdSink>(std::move(native_->input), deadline);
}

std::unique_ptr<ByteSource> ChildProcess::take_output(const Deadline& deadline) {
  if (!native_ || !native_->output) return nullptr;
  return std::make_unique<FdSource>(std::move(native_->output), deadline);
}

void ChildProcess::terminate() noexcept {
  // Until it is reaped the pid cannot be reused, so this never hits a stranger.
  if (native_ && !native_->reaped) ::kill(native_->pid, SIGKILL);
}

void ChildProcess::wait() noexcept {
  if (!native_ || native_->reaped) return;
  while (::waitpid(native_->pid, &native_->status, 0) < 0 && errno == EINTR) {
  }
  native_->reaped = true;
}

std::optional<std::string> ChildProcess::ended_within(std::chrono::milliseconds limit) {
  if (!native_) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!native_->reaped) {
    const pid_t got = ::waitpid(native_->pid, &native_->status, WNOHANG);
    if (got == native_->pid) {
      native_->reaped = true;
    } else if (got < 0 && errno != EINTR) {
      return std::nullopt;
    } else if (std::chrono::steady_clock::now() >= until) {
      return std::nullopt;
    } else if (got == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const int status = native_->status;
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "signal " + std::to_string(WTERMSIG(status)) +
           (name != nullptr ? " (" + std::string(name) + ")" : std::string());
  }
  return "status " + std::to_string(status);
}

// A dead child must show as a write error, not end the program.
void ignore_sigpipe() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace tessarin::link
