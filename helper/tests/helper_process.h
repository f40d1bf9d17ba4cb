#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "helper/tests/session_fixture.h"
#include "link/bridge.h"
#include "link/fd_stream.h"

extern char** environ;

namespace tessarin::helper {

// One running gui-session with its standard input and output on pipes. It is
// killed and reaped if a test ends without waiting for it.
class HelperProcess {
 public:
  explicit HelperProcess(const std::vector<std::string>& extra_environment = {}) {
    signal(SIGPIPE, SIG_IGN);
    auto input = link::make_pipe();
    auto output = link::make_pipe();
    if (!input || !output) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input->read_end.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output->write_end.get(), STDOUT_FILENO);

    // Settings of the account running the tests are never read or replaced.
    std::vector<std::string> environment = extra_environment;
    environment.push_back("GUI_SESSION_SETTINGS=" + settings_.path() + "/settings.json");
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = GUI_SESSION_PATH;
    char* argv[] = {program.data(), nullptr};

    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    sink_ = std::make_unique<link::FdSink>(std::move(input->write_end));
    reader_ = std::make_unique<link::BufferedReader>(
        std::make_unique<link::FdSource>(std::move(output->read_end)));
  }

  ~HelperProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // A request value through the bridge, as the program sends it.
  Result<nlohmann::json> request(const nlohmann::json& value) {
    auto line = link::encode_request(value);
    if (!line) return fail(line.error());
    return exchange(*line);
  }

  // A request line through the bridge's exchange: written, wiped, answered.
  Result<nlohmann::json> exchange(link::RequestLine& line) {
    return decode(link::exchange(*sink_, *reader_, line));
  }

  // Raw bytes (any number of lines), then one response read.
  Result<nlohmann::json> send_raw(std::string_view bytes) {
    if (auto written = sink_->write_all(bytes); !written) return fail(written.error());
    return read();
  }

  Result<nlohmann::json> read() { return decode(link::read_response(*reader_)); }

  Result<void> write(std::string_view bytes) { return sink_->write_all(bytes); }

  void close_input() { sink_->close(); }

  pid_t pid() const { return pid_; }

  // The exit status once the helper has ended.
  int wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static Result<nlohmann::json> decode(Result<JsonText> value) {
    if (!value) return fail(value.error());
    return nlohmann::json::parse(value->text());
  }

  ScratchFolder settings_;
  pid_t pid_ = -1;
  std::unique_ptr<link::FdSink> sink_;
  std::unique_ptr<link::BufferedReader> reader_;
};

}  // namespace tessarin::helper
