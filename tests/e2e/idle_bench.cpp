// Start-up, memory, idle cost and responsiveness of the real program against
// a bare GTK4 + WebKitGTK page that creates a WebGL context and sets its
// title, alternated in one run under a private Xvfb with a window manager:
//   - exec -> first applied reply (the program's "host running" title)
//     against exec -> the bare page's title, and one connection alone;
//   - PSS of each process tree a few seconds after that;
//   - CPU seconds per 10 s of idling in the foreground (from 10 s after the
//     start), minimised and covered by another window;
//   - an XTEST key press -> the first visible change of the row that gains
//     the highlight (program only).
// Medians of the rounds (TESSARIN_BENCH_ROUNDS, 5 by default); each idle
// phase lasts TESSARIN_BENCH_IDLE_SECONDS (5 by default) and is reported per
// 10 s; TESSARIN_BENCH_KEYS key presses (6) are timed in each round.
// TESSARIN_BENCH_PROGRAM_ONLY=1 measures the program alone, without its
// baseline, and TESSARIN_BENCH_STARTUP_ONLY=1 only start-up and memory, for
// quick comparisons while working on it.
// Run alone: cmake --build --preset dev --target bench_idle
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/desk.h"
#include "tests/e2e/program.h"
#include "tests/e2e/session.h"
#include "tests/e2e/x11_display.h"

extern char** environ;

namespace {

using namespace tessarin::e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// ---- the process tree ------------------------------------------------------

// CPU time of every thread of the tree, to the nanosecond: the threads'
// scheduler statistics (the clock ticks of /proc/PID/stat are 10 ms each,
// as much as a quiet process spends in seconds).
std::map<pid_t, long long> tree_thread_ns(pid_t root) {
  std::map<pid_t, long long> threads;
  for (pid_t pid : process_tree(root)) {
    std::error_code error;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream in(task.path() / "schedstat");
      long long on_cpu_ns = 0;
      if (in >> on_cpu_ns) threads[std::stoi(task.path().filename().string())] = on_cpu_ns;
    }
  }
  return threads;
}

// Nanoseconds each thread spent between two readings, with its id; a thread
// that ended in between takes its time with it (an idle tree starts and ends
// none).
std::vector<std::pair<long long, pid_t>> spent_per_thread(const std::map<pid_t, long long>& before,
                                                          const std::map<pid_t, long long>& after) {
  std::vector<std::pair<long long, pid_t>> spent;
  for (const auto& [tid, ns] : after) {
    const auto earlier = before.find(tid);
    spent.emplace_back(ns - (earlier == before.end() ? 0 : std::min(earlier->second, ns)), tid);
  }
  return spent;
}

// CPU seconds the tree spent between two readings.
double cpu_seconds_between(const std::map<pid_t, long long>& before,
                           const std::map<pid_t, long long>& after) {
  long long ns = 0;
  for (const auto& [spent, tid] : spent_per_thread(before, after)) ns += spent;
  return static_cast<double>(ns) / 1e9;
}

// The first line of a file, such as a process's or a thread's name.
std::string first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// With TESSARIN_BENCH_THREADS set, each process's share is printed too, and
// what kind of pages make it (a process's own memory, mapped files, memory
// shared with another process).
double tree_pss_mb(pid_t root, const char* what) {
  const bool each = std::getenv("TESSARIN_BENCH_THREADS") != nullptr;
  double kb = 0;
  std::string parts;
  for (pid_t pid : process_tree(root)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    double own = 0;
    std::string kinds;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("Pss:")) own = std::stod(line.substr(4));
      for (const char* kind : {"Pss_Anon:", "Pss_File:", "Pss_Shmem:"}) {
        if (line.starts_with(kind)) {
          kinds += " " + line.substr(4, line.find(':') - 4) + " " +
                   std::to_string(std::lround(std::stod(line.substr(line.find(':') + 1)) / 1024));
        }
      }
    }
    kb += own;
    if (each) {
      const std::string name = first_line("/proc/" + std::to_string(pid) + "/comm");
      parts += "\n    " + name + " " + std::to_string(std::lround(own / 1024)) + " MB (" +
               kinds.substr(kinds.empty() ? 0 : 1) + ")";
    }
  }
  if (each) std::fprintf(stderr, "  %s, PSS of each process:%s\n", what, parts.c_str());
  return kb / 1024.0;
}

// ---- one run of each ---------------------------------------------------------

struct Run {
  double startup_ms = 0;
  double pss_mb = 0;
  double foreground = 0;  // CPU seconds per 10 s
  double minimised = 0;
  double covered = 0;
  std::vector<double> keys_ms;
};

pid_t spawn_window_manager(const std::string& display) {
  std::vector<std::string> args = {"openbox", "--sm-disable"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {"DISPLAY=" + display, "PATH=/usr/bin:/bin", "HOME=/tmp"};
  std::vector<char*> env;
  for (auto& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "openbox", &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// "process/thread" of a thread of the tree, as the kernel names them.
std::string thread_name(pid_t tid) {
  const auto task = std::filesystem::path("/proc") / std::to_string(tid);
  std::ifstream status(task / "status");
  pid_t process = tid;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Tgid:")) process = static_cast<pid_t>(std::stoi(line.substr(5)));
  }
  return first_line(std::filesystem::path("/proc") / std::to_string(process) / "comm") + "/" +
         first_line(task / "comm");
}

// With TESSARIN_BENCH_THREADS set, the threads that spent the most, to say
// where an idle phase's time goes.
void print_busiest_threads(const char* phase, const std::map<pid_t, long long>& before,
                           const std::map<pid_t, long long>& after, int seconds) {
  auto spent = spent_per_thread(before, after);
  std::sort(spent.rbegin(), spent.rend());
  std::fprintf(stderr, "  %s, busiest threads, CPU s per 10 s:", phase);
  for (std::size_t i = 0; i < std::min<std::size_t>(spent.size(), 6); ++i) {
    std::fprintf(stderr, " %s %.3f", thread_name(spent[i].second).c_str(),
                 static_cast<double>(spent[i].first) / 1e9 * 10.0 / seconds);
  }
  std::fprintf(stderr, "\n");
}

double idle_per_10s(pid_t root, int seconds, const char* phase) {
  const auto before = tree_thread_ns(root);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = tree_thread_ns(root);
  if (std::getenv("TESSARIN_BENCH_THREADS") != nullptr) print_busiest_threads(phase, before, after, seconds);
  return cpu_seconds_between(before, after) * 10.0 / seconds;
}

std::optional<Run> run_once(bool program, int idle_seconds, int round) {
  // Without the Composite extension, which Xvfb offers by default: with it
  // the server tells no window that others cover it, as on a desktop whose
  // compositor draws every window off screen.
  auto display = X11Display::start({"-extension", "Composite"});
  if (!display) {
    std::fprintf(stderr, "%s\n", display.error().c_str());
    return std::nullopt;
  }
  const pid_t manager = spawn_window_manager(display->name());
  std::this_thread::sleep_for(500ms);
  Desk desk(display->name());
  const std::string folder =
      scratch_folder(std::string("idle_bench_") + (program ? "program_" : "bare_") + std::to_string(round));
  std::map<std::string, std::string> env;
  if (program) env = ssh_stand_in(folder, SshStandIn::helper);
  // The bare page paints as the program chooses to for itself without a
  // GPU: the page with the CPU and in one picture (no compositing), the
  // window with cairo and no GL in the toolkit.
  if (!program && !std::filesystem::exists("/dev/dri")) {
    env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1";
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    env["GSK_RENDERER"] = "cairo";
    env["GDK_DEBUG"] = "gl-disable";
  }
  const char* other = std::getenv("TESSARIN_BENCH_PROGRAM");
  const std::string path = !program ? TESSARIN_BARE_PAGE_PATH
                           : other != nullptr && *other != '\0' ? other
                                                                 : TESSARIN_CONTROL_PATH;
  const std::string ready = program ? "Tessarin · brask · host running" : "bare ready";

  Run run;
  const auto start = Clock::now();
  auto started = Program::start(path, display->name(), folder + "/program.log", env);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return std::nullopt;
  }
  Window window = 0;
  while (ms_since(start) < 60000) {
    if (auto client = desk.client_of(started->pid()); client && client->second.starts_with(ready)) {
      window = client->first;
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (window == 0) {
    std::fprintf(stderr, "no \"%s\" window in time\n", ready.c_str());
    return std::nullopt;
  }
  run.startup_ms = ms_since(start);
  std::this_thread::sleep_for(3s);
  run.pss_mb = tree_pss_mb(started->pid(), program ? "program" : "bare page");
  if (env_int("TESSARIN_BENCH_STARTUP_ONLY", 0) == 1) {
    if (manager > 0) {
      kill(manager, SIGTERM);
      waitpid(manager, nullptr, 0);
    }
    return run;
  }
  // Idle means 10 s after the start: a fresh web view, the bare page's too,
  // is still busy with its first seconds before that.
  std::this_thread::sleep_until(start + 10s);
  run.foreground = idle_per_10s(started->pid(), idle_seconds, program ? "program in front" : "bare page in front");
  if (program) {
    const int presses = env_int("TESSARIN_BENCH_KEYS", 6);
    for (int i = 0; i < presses; ++i) {
      const bool down = i % 2 == 0;
      if (auto ms = key_to_change(desk, window, down ? XK_Down : XK_Up, down ? 1 : 0)) {
        run.keys_ms.push_back(*ms);
      } else {
        std::fprintf(stderr, "a key press showed no change within 2 s\n");
      }
      std::this_thread::sleep_for(600ms);
    }
  }
  desk.minimise(window);
  std::this_thread::sleep_for(1s);
  run.minimised = idle_per_10s(started->pid(), idle_seconds, program ? "program minimised" : "bare page minimised");
  desk.activate(window);
  std::this_thread::sleep_for(1s);
  const Window cover = desk.cover();
  std::this_thread::sleep_for(1s);
  run.covered = idle_per_10s(started->pid(), idle_seconds, program ? "program covered" : "bare page covered");
  desk.uncover(cover);
  if (manager > 0) {
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
  }
  return run;
}

// ---- connection alone ------------------------------------------------------------

// One connection as the program makes it: the ssh stand-in starts the
// helper, which answers the first "snapshot" request.
std::optional<double> connection_alone(int round) {
  const std::string folder = scratch_folder("idle_bench_connection_" + std::to_string(round));
  auto env = ssh_stand_in(folder, SshStandIn::helper);
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  std::string ssh = folder + "/bin/ssh";
  std::string host = "brask@localhost";
  std::vector<char*> argv = {ssh.data(), host.data(), nullptr};
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
  env_text.push_back("PATH=" + env["PATH"]);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, ssh.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  std::optional<double> result;
  if (spawned == 0) {
    const std::string request = "{\"op\":\"snapshot\"}\n";
    if (write(to_child[1], request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char c = 0;
      while (read(from_child[0], &c, 1) == 1) {
        if (c == '\n') {
          result = ms_since(start);
          break;
        }
      }
    }
  }
  close(to_child[1]);
  close(from_child[0]);
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return result;
}

// ---- the machine ---------------------------------------------------------------

// Memory bandwidth now, as a copy of 64 MiB in GB/s. Painting on the CPU is
// bound by it, and on a shared host it moves with the neighbours' load: the
// figures of a round are read against it.
double copy_bandwidth_gb_s() {
  const std::size_t size = std::size_t{64} << 20;
  std::vector<char> from(size, 1);
  std::vector<char> to(size, 2);
  const auto start = Clock::now();
  constexpr int copies = 8;
  for (int i = 0; i < copies; ++i) {
    std::memcpy(to.data(), from.data(), size);
    from[static_cast<std::size_t>(i)] = to[static_cast<std::size_t>(i) + 1];
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return copies * static_cast<double>(size) / seconds / 1e9;
}

// ---- report ------------------------------------------------------------------------

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Field>
std::vector<double> column(const std::vector<Run>& runs, Field field) {
  std::vector<double> values;
  for (const auto& run : runs) values.push_back(run.*field);
  return values;
}

}  // namespace

int main() {
  const int rounds = env_int("TESSARIN_BENCH_ROUNDS", 5);
  const int idle_seconds = env_int("TESSARIN_BENCH_IDLE_SECONDS", 5);
  const bool program_only = env_int("TESSARIN_BENCH_PROGRAM_ONLY", 0) == 1;
  std::vector<Run> bare;
  std::vector<Run> product;
  std::vector<double> connections;
  std::vector<double> bandwidths;
  for (int round = 0; round < rounds; ++round) {
    bandwidths.push_back(copy_bandwidth_gb_s());
    auto first = program_only ? std::optional<Run>(Run{}) : run_once(false, idle_seconds, round);
    auto second = run_once(true, idle_seconds, round);
    auto connection = program_only ? std::optional<double>(0) : connection_alone(round);
    if (!first || !second || !connection) {
      std::fprintf(stderr, "round %d failed\n", round + 1);
      return 1;
    }
    std::printf("round %d: start-up %.0f / %.0f ms (+%.0f ms connection), PSS %.0f / %.0f MB, "
                "idle %.2f / %.2f s, minimised %.2f / %.2f s, covered %.2f / %.2f s per 10 s\n",
                round + 1, first->startup_ms, second->startup_ms, *connection, first->pss_mb,
                second->pss_mb, first->foreground, second->foreground, first->minimised,
                second->minimised, first->covered, second->covered);
    std::string keys;
    for (const double ms : second->keys_ms) keys += (keys.empty() ? "" : " ") + std::to_string(std::lround(ms));
    std::printf("  key press -> visible change, ms: %s; memory copies at %.1f GB/s\n", keys.c_str(),
                bandwidths.back());
    std::fflush(stdout);
    bare.push_back(*first);
    product.push_back(*second);
    connections.push_back(*connection);
  }

  std::vector<double> keys;
  for (const auto& run : product) keys.insert(keys.end(), run.keys_ms.begin(), run.keys_ms.end());
  const double bare_start = median(column(bare, &Run::startup_ms));
  const double program_start = median(column(product, &Run::startup_ms));
  const double connection = median(connections);
  const double bare_pss = median(column(bare, &Run::pss_mb));
  const double program_pss = median(column(product, &Run::pss_mb));

  std::printf("\nmedians of %d rounds, idle phases of %d s reported per 10 s (CPU s of the whole process tree); "
              "memory copies at %.1f GB/s (%.1f to %.1f)\n",
              rounds, idle_seconds, median(bandwidths),
              *std::min_element(bandwidths.begin(), bandwidths.end()),
              *std::max_element(bandwidths.begin(), bandwidths.end()));
  std::printf("| what | bare page | program | ratio / share of one core |\n|---|---|---|---|\n");
  std::printf("| exec -> title (bare) / first applied reply (program) | %.0f ms (+ %.0f ms one connection alone) | %.0f ms | %.2fx of bare + connection |\n",
              bare_start, connection, program_start, program_start / (bare_start + connection));
  std::printf("| PSS of the process tree | %.0f MB | %.0f MB | %.2fx |\n", bare_pss, program_pss,
              program_pss / bare_pss);
  for (auto [name, field] : {std::pair{"idle, foreground", &Run::foreground},
                             std::pair{"idle, minimised", &Run::minimised},
                             std::pair{"idle, covered", &Run::covered}}) {
    const double b = median(column(bare, field));
    const double p = median(column(product, field));
    std::printf("| %s | %.2f s | %.2f s | %.3f of one core (bare %.3f) |\n", name, b, p, p / 10,
                b / 10);
  }
  if (!keys.empty()) {
    std::printf("| key press -> visible change (%zu presses) | - | median %.0f ms, worst %.0f ms | - |\n",
                keys.size(), median(keys), *std::max_element(keys.begin(), keys.end()));
  }
  return 0;
}
