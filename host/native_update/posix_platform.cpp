#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "host/native_update/platform.h"

extern char** environ;

namespace tessarin::native_update {

namespace {

std::string os_text(int error) {
  return std::system_category().message(error);
}

class PosixPlatform final : public Platform {
 public:
  Result<std::filesystem::path> executable_path() override {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(error.message());
    return path;
  }

  Result<void> start_installer(const std::filesystem::path& program,
                               std::span<const std::string> args) override {
    std::vector<std::string> argv_text;
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int error = posix_spawn_file_actions_init(&actions); error != 0)
      return fail(os_text(error));
    if (int error = posix_spawnattr_init(&attributes); error != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return fail(os_text(error));
    }
    // Its own session, so that it is not ended with this program's process
    // group or terminal; no input, as it runs quietly. It gets what the ssh
    // child gets: only its three standard descriptors (none of this
    // program's sockets or files), SIGPIPE back to its default handling (this
    // program ignores it), and no blocked signals.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t mask;
    sigemptyset(&mask);
    int error = posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &mask);
    if (error == 0) {
      error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (error == 0) {
      // The file was just written: another thread's child may hold it open
      // for writing for a moment before its exec closes it.
      for (int attempt = 0; attempt < 50; ++attempt) {
        pid_t child = 0;
        error = posix_spawn(&child, argv.front(), &actions, &attributes, argv.data(), environ);
        if (error != ETXTBSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return fail(os_text(error));
    return {};
  }

  void end_program() override {
    // Other threads may be inside commands: end without running static
    // destructors under them.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
  }

  std::string restart() override {
    auto path = executable_path();
    if (!path) return path.error();
    std::string program = path->string();
    char* argv[] = {program.data(), nullptr};
    ::execv(program.c_str(), argv);
    return os_text(errno);
  }
};

}  // namespace

std::shared_ptr<Platform> system_platform() {
  static const auto platform = std::make_shared<PosixPlatform>();
  return platform;
}

}  // namespace tessarin::native_update
