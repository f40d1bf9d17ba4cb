#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tessarin::e2e {

// A top-level window as the X server sees it.
struct WindowFacts {
  unsigned long id = 0;
  std::string title;  // _NET_WM_NAME
  int width = 0;
  int height = 0;
  std::optional<int> min_width;  // from WM_NORMAL_HINTS, when it names a minimum
  std::optional<int> min_height;
};

// A private X server (Xvfb) for one test; ended when this goes.
class X11Display {
 public:
  // `options` go to Xvfb after ours, for example {"-extension", "Composite"}.
  static Result<X11Display> start(const std::vector<std::string>& options = {});
  X11Display(X11Display&& other) noexcept;
  X11Display& operator=(X11Display&&) = delete;
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;
  ~X11Display();

  // ":N", for DISPLAY.
  const std::string& name() const noexcept { return name_; }

  // The mapped top-level window of process `pid`, once it exists.
  std::optional<WindowFacts> window_of(pid_t pid) const;

  // Waits until the window of `pid` has a title starting with `prefix`.
  Result<WindowFacts> wait_for_title(pid_t pid, const std::string& prefix,
                                     std::chrono::seconds limit) const;

  // Waits until the window of `pid` shows `title` and names a minimum size:
  // the toolkit sets the size hints a little after it maps the window.
  Result<WindowFacts> wait_for_hints(pid_t pid, const std::string& title,
                                     std::chrono::seconds limit) const;

  // Waits (up to `limit`) until the middle of the window shows more than the
  // toolkit's empty background or a blank page; false when it never did.
  bool wait_for_paint(unsigned long window, std::chrono::seconds limit) const;

  // The mean brightness of the window's pixels, from 0 (black) to 1 (white);
  // nothing when the window cannot be read.
  std::optional<double> mean_brightness(unsigned long window) const;

  // The viewable top-level window at the top of the stacking order.
  std::optional<unsigned long> topmost_window() const;

  // Asks the window to close, as a window manager's close button does.
  void close_window(unsigned long window) const;

  // Sends one key press and release to the window; `key` is an X key name.
  Result<void> press_key(unsigned long window, const std::string& key = "space") const;

  // Saves the whole screen as a PNG file.
  Result<void> screenshot(const std::string& path) const;

  // Starts a window manager (openbox) on this server, which takes in the
  // windows already there; it ends with the server. Without one, nothing
  // minimises or stacks windows.
  Result<void> start_window_manager();

  // Asks the window manager to minimise the window, or to bring it back in
  // front with the keyboard focus.
  void minimise(unsigned long window) const;
  void activate(unsigned long window) const;

 private:
  X11Display(pid_t server, std::string name, void* connection)
      : server_(server), name_(std::move(name)), connection_(connection) {}

  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  std::string name_;
  void* connection_ = nullptr;  // Display*, kept out of this header
};

}  // namespace tessarin::e2e
