/*
 * Runs a private weston compositor for a test and drives it from outside. Start makes a temporary
 * runtime folder, launches weston with the harness module and polls until both its Wayland socket
 * and its harness socket respond. Window queries, key presses, close and resize requests and
 * tokens then each go through ask, which opens a fresh connection for one command line and reads
 * the text reply. Screenshots go another way, through weston's own client program, and
 * mean_brightness measures a saved picture with ImageMagick's convert. The object owns the runtime
 * folder, so it must outlive the programs that use its environment.
 */
#include "tests/e2e/wayland_display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

namespace tessarin::e2e {

namespace {

using namespace std::chrono_literals;

// A fixed name does not clash between displays, because clients look it up inside XDG_RUNTIME_DIR
// and each display has its own folder there.
constexpr const char* socket_name = "wayland-tessarin";

std::string harness_socket(const std::string& runtime) { return runtime + "/harness.sock"; }

}  // namespace

// The exchange leaves the source's runtime_ surely empty, which a plain string move does not
// promise. The destructor takes empty as "owns nothing", so a moved-from display does not delete
// the folder its successor still uses.
WaylandDisplay::WaylandDisplay(WaylandDisplay&& other) noexcept
    : folder_(std::move(other.folder_)),
      runtime_(std::exchange(other.runtime_, std::string())),
      compositor_(std::move(other.compositor_)) {}

WaylandDisplay::~WaylandDisplay() {
  if (runtime_.empty()) return;
  // The compositor ends right after this, with its sockets gone.
  std::error_code ignored;
  // The error_code overload reports failure without a filesystem exception, which must not escape
  // a destructor.
  std::filesystem::remove_all(runtime_, ignored);
}

Result<WaylandDisplay> WaylandDisplay::start(const std::string& folder) {
  std::string runtime = "/tmp/tessarin-wayland-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so runtime holds the real folder name from
  // here on.
  if (mkdtemp(runtime.data()) == nullptr) return fail("cannot make a runtime folder under /tmp");
  // Pixman draws real pixels headless, so screenshots show the windows; the
  // screenshot protocol is open to clients only with --debug. The desktop
  // shell gives windows their frames, stacking and focus as a desktop does.
  auto compositor = Program::start(
      "/usr/bin/weston", "", folder + "/weston.log",
      {{"XDG_RUNTIME_DIR", runtime}, {"TESSARIN_HARNESS_SOCKET", harness_socket(runtime)}},
      {"--backend=headless-backend.so", "--use-pixman", "--width=1400", "--height=900",
       std::string("--socket=") + socket_name, "--shell=desktop-shell.so", "--idle-time=0",
       "--debug", std::string("--modules=") + TESSARIN_WESTON_HARNESS});
  if (!compositor) {
    // No WaylandDisplay exists yet to own the folder, so this path has to delete it itself.
    std::filesystem::remove_all(runtime);
    return fail(compositor.error());
  }
  // Built before the polling so that each failure below also removes the runtime folder, through
  // the destructor.
  WaylandDisplay display(folder, runtime, std::move(*compositor));
  for (auto waited = 0ms; waited < 20s; waited += 50ms) {
    // The socket file alone does not show that the harness is listening. An empty reply still
    // counts as success here, since no window is open yet.
    if (std::filesystem::exists(runtime + "/" + socket_name) && display.ask("windows"))
      return display;
    // Stops waiting early once weston has exited, instead of using up the 20 seconds.
    if (display.compositor_.wait_for_exit(0ms)) break;
    std::this_thread::sleep_for(50ms);
  }
  return fail("weston did not come up; see " + folder + "/weston.log");
}

std::map<std::string, std::string> WaylandDisplay::environment() const {
  return {{"XDG_RUNTIME_DIR", runtime_},
          {"WAYLAND_DISPLAY", socket_name},
          {"GDK_BACKEND", "wayland"}};
}

// The command must hold no newline, since the harness reads only up to the first one. An error
// here means the exchange failed; a refusal by the harness comes back as ordinary reply text for
// the caller to check.
Result<std::string> WaylandDisplay::ask(const std::string& command) const {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("no socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = harness_socket(runtime_);
  // The address was zeroed above and the last byte is never written, so the path stays terminated.
  // The path is 41 bytes: 28 for the runtime folder and 13 for "/harness.sock".
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return fail("the compositor's harness does not answer at " + path);
  }
  const std::string line = command + "\n";
  const bool sent = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  std::string reply;
  char buffer[4096];
  // The harness closes the connection after its answer, and that end of stream is what marks the
  // reply as complete; there is no length or end marker.
  for (ssize_t got; sent && (got = read(fd, buffer, sizeof buffer)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  if (!sent) return fail("cannot send to the compositor's harness");
  return reply;
}

// A failed query gives an empty list, the same as a desktop without windows, so polling callers
// simply try again.
std::vector<WaylandWindow> WaylandDisplay::windows() const {
  std::vector<WaylandWindow> result;
  auto reply = ask("windows");
  if (!reply) return result;
  std::istringstream lines(*reply);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    WaylandWindow window;
    int activated = 0;
    // For "4242<TAB>1<TAB>150<TAB>90<TAB>1100<TAB>757<TAB>My title", >> skips the tabs between the
    // numbers and stops right after 757. The title is then read with getline, because >> would cut
    // it at its first space.
    if (!(fields >> window.pid >> activated >> window.x >> window.y >> window.width >>
          window.height))
      continue;
    window.activated = activated != 0;
    fields.get();  // the tab before the title
    std::getline(fields, window.title);
    result.push_back(std::move(window));
  }
  return result;
}

Result<WaylandWindow> WaylandDisplay::wait_for_title(pid_t pid, const std::string& prefix,
                                                     std::chrono::seconds limit) const {
  // The deadline is checked only after a look at the windows, so even a limit of zero looks once.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last = "(no window)";
  for (;;) {
    for (const auto& window : windows()) {
      if (window.pid != pid) continue;
      last = window.title;
      if (window.title.starts_with(prefix)) return window;
    }
    if (std::chrono::steady_clock::now() > deadline)
      return fail("no window of " + std::to_string(pid) + " titled \"" + prefix +
                  "...\"; last title: " + last);
    std::this_thread::sleep_for(50ms);
  }
}

// Success means the key was sent through the seat, not that a window took it; a test has to wait
// for the effect.
Result<void> WaylandDisplay::press_key(unsigned code) const {
  auto reply = ask("key " + std::to_string(code));
  if (!reply) return fail(reply.error());
  if (*reply != "ok\n") return fail("key press refused: " + *reply);
  return {};
}

Result<void> WaylandDisplay::close_window(pid_t pid) const {
  auto reply = ask("close " + std::to_string(pid));
  if (!reply) return fail(reply.error());
  if (*reply != "ok\n") return fail("close refused: " + *reply);
  return {};
}

// "ok" says only that the size was proposed. The window answers in its own time, so callers poll
// windows() for the result.
Result<void> WaylandDisplay::resize_window(pid_t pid, int width, int height) const {
  auto reply = ask("resize " + std::to_string(pid) + " " + std::to_string(width) + " " +
                   std::to_string(height));
  if (!reply) return fail(reply.error());
  if (*reply != "ok\n") return fail("resize refused: " + *reply);
  return {};
}

// Each call mints a new token, and the harness forgets a token at its first activation request, so
// one token activates at most once.
Result<std::string> WaylandDisplay::launcher_token() const {
  auto reply = ask("token");
  if (!reply) return fail(reply.error());
  if (reply->empty() || reply->back() != '\n') return fail("no token: " + *reply);
  reply->pop_back();
  return *reply;
}

std::vector<std::string> WaylandDisplay::activations() const {
  std::vector<std::string> result;
  auto reply = ask("activations");
  if (!reply) return result;
  std::istringstream lines(*reply);
  for (std::string line; std::getline(lines, line);) result.push_back(line);
  return result;
}

Result<void> WaylandDisplay::screenshot(const std::string& path) const {
  // The screenshot client saves into its working folder under a name of its own.
  const std::string shots = folder_ + "/shots";
  // Emptying the folder first means that whatever file is found afterwards is the new screenshot,
  // whatever name the client gave it.
  std::filesystem::remove_all(shots);
  std::filesystem::create_directories(shots);
  auto environment = this->environment();
  environment.erase("GDK_BACKEND");
  auto taken =
      run_quietly({"/bin/sh", "-c", "cd '" + shots + "' && exec weston-screenshooter"}, environment);
  if (!taken) return fail(taken.error());
  for (const auto& entry : std::filesystem::directory_iterator(shots)) {
    std::filesystem::rename(entry.path(), path);
    return {};
  }
  return fail("the screenshot client saved nothing");
}

std::optional<double> mean_brightness(const std::string& png, int x, int y, int width,
                                      int height) {
  // A rectangle at 150,90 of 900 by 360 becomes "-crop 900x360+150+90". Grayscale conversion comes
  // before the mean, so one number is printed.
  const std::string command = "convert '" + png + "' -crop " + std::to_string(width) + "x" +
                              std::to_string(height) + "+" + std::to_string(x) + "+" +
                              std::to_string(y) +
                              " +repage -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char buffer[64] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  // pclose runs before either result is checked, so the child is reaped on each path and its exit
  // status is known.
  const int status = pclose(pipe);
  if (!read || status != 0) return std::nullopt;
  // stod throws when the output does not start with a number; that becomes "unknown" like the
  // other failures.
  try {
    return std::stod(buffer);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tessarin::e2e
