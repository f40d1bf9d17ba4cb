// The product far from its server, against the physical limit: the real
// program under a private Xvfb with a window manager, its own ssh client
// pointed by the operator's ssh configuration at a delay proxy of ours, a
// real sshd on loopback behind it running the reference helper. At each
// round-trip time (0, 50, 150 and 300 ms; TESSARIN_BENCH_RTTS="0 50" to
// choose) it reports:
//   - exec -> the first menu (the "host running" title), against the ssh
//     client alone reaching the same sshd through the same proxy, and the
//     target: that handshake + 1.2 round trips + the start-up on loopback;
//   - the polls that reach the helper per second while idle;
//   - an XTEST key press -> the first visible change of the row that gains
//     the highlight, median and worst, as ratios of the limit (one round trip
//     + one frame of 60 Hz); presses come at random moments, so that some meet
//     a poll in flight as an operator's would;
//   - four quick presses: the last one drawn, after the last press;
//   - exec -> the first menu when the operator's ssh client shares one
//     connection (ControlMaster auto, ControlPersist) that it made before.
// TESSARIN_BENCH_KEYS presses (16) per round-trip time.
// Run alone: cmake --build --preset dev --target bench_wan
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
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tessarin/settings.h"
#include "tests/e2e/desk.h"
#include "tests/e2e/far_server.h"
#include "tests/e2e/program.h"
#include "tests/e2e/session.h"
#include "tests/e2e/x11_display.h"

extern char** environ;

namespace {

using namespace tessarin::e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double frame_ms = 1000.0 / 60;
constexpr const char* running_title = "Tessarin · brask · host running";

int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The ssh client alone, as the program starts it, to the same sshd through
// the same proxy: connect, authenticate, run the remote command (whose helper
// ends at once, its input being empty) and leave.
std::optional<double> ssh_alone_ms(const FarServer& far) {
  std::vector<std::string> args = {far.ssh_program(), "-T", "-o", "BatchMode=yes", "-o",
                                   "StrictHostKeyChecking=yes",
                                   std::string(tessarin::settings::ssh_account) + "@" +
                                       tessarin::settings::ssh_host,
                                   "true"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ms_since(start);
}

// The menu's rows on the room page (stage pixels), scaled into the window.
struct Band {
  int x, y, w, h;
};
Band list_band(Desk& desk, Window window) {
  const auto [width, height] = desk.size(window);
  const double scale = std::min(width / 1280.0, height / 720.0);
  const double left = (width - 1280.0 * scale) / 2;
  const double top = (height - 720.0 * scale) / 2;
  return {static_cast<int>(left + 130 * scale), static_cast<int>(top + 128 * scale),
          static_cast<int>(460 * scale), static_cast<int>(225 * scale)};
}

std::vector<unsigned long> picture(Desk& desk, Window window, const Band& band) {
  return desk.pixels(window, band.x, band.y, band.w, band.h);
}

// Presses `key` `count` times, `gap` apart.
void presses(Desk& desk, KeySym key, int count, std::chrono::milliseconds gap) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) std::this_thread::sleep_for(gap);
    desk.key(key);
  }
}

// Waits until the band shows `target`; ms from `since`, or nothing within 10 s.
std::optional<double> until_shown(Desk& desk, Window window, const Band& band,
                                  const std::vector<unsigned long>& target, Clock::time_point since) {
  while (ms_since(since) < 10000) {
    if (!visibly_changed(target, picture(desk, window, band))) return ms_since(since);
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

struct Figures {
  int rtt_ms = 0;
  double startup_ms = 0;
  double ssh_ms = 0;
  double polls_per_s = 0;
  std::vector<double> keys_ms;
  std::vector<double> quick_ms;
  double shared_startup_ms = 0;  // with the operator's ssh sharing one connection
};

// A start with a connection that the operator's ssh client already shares
// (ControlMaster auto, ControlPersist): the ssh client alone made it, a
// moment before. Nothing when it could not be measured.
std::optional<double> shared_connection_startup_ms(int rtt_ms) {
  char pattern[] = "/tmp/tessarin-cm-XXXXXX";  // a socket's path must stay short
  if (mkdtemp(pattern) == nullptr) return std::nullopt;
  const std::string sockets = pattern;
  FarServerOptions options;
  options.line.one_way = std::chrono::milliseconds(rtt_ms / 2);
  options.ssh_options = {"ControlMaster auto", "ControlPath " + sockets + "/%C", "ControlPersist 60"};
  auto far = FarServer::start("wan_bench_shared_" + std::to_string(rtt_ms), options);
  if (!far) return std::nullopt;
  std::optional<double> startup;
  if (ssh_alone_ms(**far)) {
    auto display = X11Display::start();
    if (display && display->start_window_manager()) {
      std::this_thread::sleep_for(500ms);
      Desk desk(display->name());
      const auto start = Clock::now();
      auto program = Program::start(product_program, display->name(), (*far)->folder() + "/program.log",
                                    (*far)->program_environment());
      while (program && ms_since(start) < 60000 && !startup) {
        if (auto client = desk.client_of(program->pid()); client && client->second.starts_with(running_title)) {
          startup = ms_since(start);
        }
        std::this_thread::sleep_for(2ms);
      }
    }
  }
  // The shared connection ends with its server; its socket folder goes now.
  far->reset();
  std::this_thread::sleep_for(200ms);
  std::filesystem::remove_all(sockets);
  return startup;
}

std::optional<Figures> measure(int rtt_ms, int keys, unsigned seed) {
  FarServerOptions options;
  options.line.one_way = std::chrono::milliseconds(rtt_ms / 2);
  auto far = FarServer::start("wan_bench_" + std::to_string(rtt_ms), options);
  if (!far) {
    std::fprintf(stderr, "%s\n", far.error().c_str());
    return std::nullopt;
  }
  Figures result;
  result.rtt_ms = rtt_ms;
  std::vector<double> alone;
  for (int i = 0; i < 3; ++i) {
    if (auto ms = ssh_alone_ms(**far)) alone.push_back(*ms);
  }
  if (alone.empty()) {
    std::fprintf(stderr, "the ssh client alone did not reach the server\n");
    return std::nullopt;
  }
  result.ssh_ms = median(alone);

  auto display = X11Display::start();
  if (!display || !display->start_window_manager()) {
    std::fprintf(stderr, "no X server with a window manager\n");
    return std::nullopt;
  }
  std::this_thread::sleep_for(500ms);
  Desk desk(display->name());
  const std::string folder = (*far)->folder();
  const auto start = Clock::now();
  auto program = Program::start(product_program, display->name(), folder + "/program.log",
                                (*far)->program_environment());
  if (!program) {
    std::fprintf(stderr, "%s\n", program.error().c_str());
    return std::nullopt;
  }
  Window window = 0;
  while (ms_since(start) < 60000 && window == 0) {
    if (auto client = desk.client_of(program->pid()); client && client->second.starts_with(running_title)) {
      window = client->first;
    }
    std::this_thread::sleep_for(2ms);
  }
  if (window == 0) {
    std::fprintf(stderr, "no \"%s\" window in time at RTT %d ms\n", running_title, rtt_ms);
    return std::nullopt;
  }
  result.startup_ms = ms_since(start);

  // Fonts and pictures land a moment after the first menu; then the idle polls.
  std::this_thread::sleep_for(3s);
  const auto polls = [&] {
    int n = 0;
    for (const auto& line : (*far)->requests()) n += line == R"({"op":"session"})";
    return n;
  };
  const int polls_before = polls();
  std::this_thread::sleep_for(5s);
  result.polls_per_s = (polls() - polls_before) / 5.0;

  // Single presses at random moments: Down to the second row, Up back.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause(300, 1300);
  for (int i = 0; i < keys; ++i) {
    const bool down = i % 2 == 0;
    if (auto ms = key_to_change(desk, window, down ? XK_Down : XK_Up, down ? 1 : 0)) {
      result.keys_ms.push_back(*ms);
    } else {
      std::fprintf(stderr, "a key press showed no change within 2 s\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
  }

  // Four quick presses: the picture after all four is taken first, slowly.
  const Band band = list_band(desk, window);
  const auto settle = std::chrono::milliseconds(1000 + 8 * rtt_ms);
  presses(desk, XK_Down, 4, std::chrono::milliseconds(300 + 2 * rtt_ms));
  std::this_thread::sleep_for(settle);
  const auto target = picture(desk, window, band);
  presses(desk, XK_Up, 4, std::chrono::milliseconds(300 + 2 * rtt_ms));
  std::this_thread::sleep_for(settle);
  for (int round = 0; round < 3; ++round) {
    presses(desk, XK_Down, 4, 30ms);
    const auto last = Clock::now();
    if (auto ms = until_shown(desk, window, band, target, last)) {
      result.quick_ms.push_back(*ms);
    } else {
      std::fprintf(stderr, "four quick presses never showed their last\n");
    }
    std::this_thread::sleep_for(settle);
    presses(desk, XK_Up, 4, std::chrono::milliseconds(300 + 2 * rtt_ms));
    std::this_thread::sleep_for(settle);
  }
  if (auto shared = shared_connection_startup_ms(rtt_ms)) result.shared_startup_ms = *shared;
  return result;
}

}  // namespace

int main() {
  std::vector<int> rtts = {0, 50, 150, 300};
  if (const char* chosen = std::getenv("TESSARIN_BENCH_RTTS"); chosen != nullptr && *chosen != '\0') {
    rtts.clear();
    std::istringstream in(chosen);
    for (int rtt; in >> rtt;) rtts.push_back(rtt);
  }
  const int keys = env_int("TESSARIN_BENCH_KEYS", 16);
  std::vector<Figures> results;
  for (const int rtt : rtts) {
    std::fprintf(stderr, "RTT %d ms...\n", rtt);
    auto result = measure(rtt, keys, 38u + static_cast<unsigned>(rtt));
    if (!result) return 1;
    std::string each;
    for (const double ms : result->keys_ms) each += " " + std::to_string(std::lround(ms));
    std::fprintf(stderr, "  key -> change, ms, in order:%s\n", each.c_str());
    results.push_back(*result);
  }
  // The start-up on loopback: the first row when it is RTT 0 (without it, no start-up target).
  const bool loopback = results.front().rtt_ms == 0;
  const double loopback_startup = loopback ? results.front().startup_ms : 0;

  std::printf("\nFar from the server (delay proxy to a real sshd on loopback; limit = RTT + one frame)\n\n");
  std::printf("| RTT | exec -> first menu | ssh alone | start-up target | polls/s at the helper | key -> row change, median / worst | limit | ratio median / worst | 4 quick presses: last drawn after the last press | exec -> first menu, ssh connection shared |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  bool met = true;
  for (const auto& r : results) {
    const double limit = r.rtt_ms + frame_ms;
    const double start_target = r.ssh_ms + 1.2 * r.rtt_ms + loopback_startup;
    const double ratio_median = median(r.keys_ms) / limit;
    const double ratio_worst = worst(r.keys_ms) / limit;
    std::string quick;
    for (const double ms : r.quick_ms) quick += (quick.empty() ? "" : ", ") + std::to_string(std::lround(ms));
    std::printf("| %d ms | %.2f s | %.2f s | %.2f s | %.1f | %.0f / %.0f ms | %.0f ms | %.2f / %.2f | %s ms | %.2f s |\n",
                r.rtt_ms, r.startup_ms / 1000, r.ssh_ms / 1000, start_target / 1000, r.polls_per_s,
                median(r.keys_ms), worst(r.keys_ms), limit, ratio_median, ratio_worst, quick.c_str(),
                r.shared_startup_ms / 1000);
    if (r.rtt_ms >= 50) {
      met = met && ratio_median <= 1.15 && ratio_worst <= 1.5 && (!loopback || r.startup_ms <= start_target);
    }
  }
  std::printf("\nTargets at RTT 50 ms and more: key -> change median <= 1.15 x and worst <= 1.5 x of the limit;"
              " exec -> first menu <= ssh alone + 1.2 RTT + the loopback start-up: %s\n",
              met ? "met" : "not met");
  return 0;
}
