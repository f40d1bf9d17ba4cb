#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/link.h"
#include "tests/support/waiting.h"

namespace tessarin::link::testing {

// A temporary folder put first on PATH that holds an `ssh` stand-in. Each run
// of the stand-in records its arguments and process id, then either becomes
// the scripted helper (stand_in_helper.py, in the mode the test chose) or,
// once forward_to() was called, the real ssh client with `-F config` put in
// front of the arguments it received. It keeps its process id either way.
class SshStandIn {
 public:
  SshStandIn() {
    ignore_sigpipe();
    char pattern[] = "/tmp/tessarin-ssh-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
    set_mode("serve");
    write_script(dir_ / "ssh", script());
  }

  ~SshStandIn() {
    ::setenv("PATH", saved_path_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  SshStandIn(const SshStandIn&) = delete;
  SshStandIn& operator=(const SshStandIn&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // How the helper started by the next run behaves (see stand_in_helper.py).
  void set_mode(const std::string& mode, const std::string& argument = {}) {
    std::ofstream(dir_ / "mode") << mode << '\n' << argument;
  }

  // Later runs hand over to the real client with this configuration.
  void forward_to(const std::string& ssh_config) { std::ofstream(dir_ / "forward") << ssh_config; }

  // Leaves `ssh` out of PATH (or makes it unusable) for later spawns.
  void remove_ssh() { std::filesystem::remove(dir_ / "ssh"); }
  void make_ssh_unexecutable() {
    std::filesystem::permissions(
        dir_ / "ssh", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // PATH holds the stand-in folder alone.
  void isolate_path() { ::setenv("PATH", dir_.c_str(), 1); }

  // The arguments after the program name of each run, in order.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> all;
    for (const pid_t pid : pids()) {
      std::ifstream in(dir_ / ("argv." + std::to_string(pid)), std::ios::binary);
      std::vector<std::string> arguments;
      for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
      all.push_back(std::move(arguments));
    }
    return all;
  }

  std::vector<pid_t> pids() const {
    std::vector<pid_t> all;
    std::ifstream in(dir_ / "pids");
    for (pid_t pid = 0; in >> pid;) all.push_back(pid);
    return all;
  }

  std::string log() const {
    std::ifstream in(dir_ / "helper.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Waits until the helper log holds `text`; false after `limit`.
  bool wait_for_log(const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return tessarin::testing::wait_until([&] { return log().find(text) != std::string::npos; },
                                         limit, std::chrono::milliseconds(10));
  }

 private:
  static void write_script(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  std::string script() const {
    const std::string helper =
        (std::filesystem::path(__FILE__).parent_path() / "stand_in_helper.py").string();
    std::string text = "#!/bin/sh\n";
    text += "d='" + dir_.string() + "'\n";
    text += "h='" + helper + "'\n";
    text += R"sh(printf '%s\0' "$@" > "$d/argv.$$"
echo $$ >> "$d/pids"
if [ -f "$d/forward" ]; then
  exec /usr/bin/ssh -F "$(cat "$d/forward")" "$@"
fi
{ read -r mode; read -r argument; } < "$d/mode"
exec /usr/bin/python3 "$h" "$d/helper.log" "$mode" "$argument"
)sh";
    return text;
  }

  std::filesystem::path dir_;
  std::string saved_path_;
};

// Whether the process has gone for good: reaped, or at least no longer
// running (a zombie waiting for its parent).
inline bool process_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto state = text.find(") ");
  return state != std::string::npos && text[state + 2] != 'Z' && text[state + 2] != 'X';
}

// Neither running nor left as a zombie of ours (checked without reaping it).
inline bool process_gone(pid_t pid) {
  siginfo_t info{};
  const bool child =
      ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
  return !child && errno == ECHILD && !std::filesystem::exists("/proc/" + std::to_string(pid));
}

inline std::size_t count_entries(const char* directory) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
  return count;
}

}  // namespace tessarin::link::testing
