#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "tests/e2e/program.h"

namespace tessarin::e2e {

// A toplevel window as the compositor sees it.
struct WaylandWindow {
  pid_t pid = 0;
  bool activated = false;  // has the keyboard
  int x = 0, y = 0, width = 0, height = 0;  // the window's own rectangle, shadows left out
  std::string title;
};

// A private headless weston for one test, with our harness module in it: its
// own runtime folder and socket, nothing else on the machine touched. Ended
// when this goes.
class WaylandDisplay {
 public:
  static Result<WaylandDisplay> start(const std::string& folder);
  WaylandDisplay(WaylandDisplay&& other) noexcept;
  WaylandDisplay& operator=(WaylandDisplay&&) = delete;
  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;
  ~WaylandDisplay();

  // What a program needs in its environment to open its windows here.
  std::map<std::string, std::string> environment() const;

  // The toplevel windows, top of the stack first.
  std::vector<WaylandWindow> windows() const;

  // Waits until the window of `pid` has a title starting with `prefix`.
  Result<WaylandWindow> wait_for_title(pid_t pid, const std::string& prefix,
                                       std::chrono::seconds limit) const;

  // Presses and releases one key (a Linux key code) on the compositor's seat:
  // it goes to the window that has the keyboard.
  Result<void> press_key(unsigned code) const;

  // Asks the window of `pid` to close, as its close button does.
  Result<void> close_window(pid_t pid) const;

  // Proposes a size to the window of `pid`, as dragging its edge does; the
  // window may take another (its minimum, say).
  Result<void> resize_window(pid_t pid, int width, int height) const;

  // A fresh activation token, as a desktop's launcher hands one to what it starts.
  Result<std::string> launcher_token() const;

  // Every activation request so far: "honoured|refused <TAB> pid <TAB> token".
  std::vector<std::string> activations() const;

  // Saves the whole screen, as the compositor drew it, as a PNG file.
  Result<void> screenshot(const std::string& path) const;

 private:
  WaylandDisplay(std::string folder, std::string runtime, Program compositor)
      : folder_(std::move(folder)), runtime_(std::move(runtime)), compositor_(std::move(compositor)) {}
  Result<std::string> ask(const std::string& command) const;

  std::string folder_;   // log and screenshots
  // The runtime folder with the sockets: short, under /tmp, since a socket's
  // path may not be longer than 107 bytes wherever the build folder lies.
  std::string runtime_;
  Program compositor_;
};

// The mean brightness (0 black to 1 white) of a rectangle of a PNG file.
std::optional<double> mean_brightness(const std::string& png, int x, int y, int width,
                                      int height);

}  // namespace tessarin::e2e
