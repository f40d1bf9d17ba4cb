/*
 * Finds a process's window on an X display, drives it and times how long a key press takes to
 * show. A Desk holds the one display connection that its methods share, so ok() has to be true
 * before another of them is called. client_of turns a process id into the window that the other
 * methods take. key_to_change joins the parts: it reads the pixels of a row, sends the key, then
 * reads the same pixels again until visibly_changed reports a difference or two seconds pass.
 */
#pragma once
// The benchmarks' side of an X server: window titles, minimising, XTEST keys
// and window pixels read fast enough to time a key press to its first
// visible change.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessarin::e2e {

inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Owns the display connection from construction to destruction. Methods that only send requests
// end with XFlush, because Xlib would otherwise hold them in its buffer; the flush doesn't wait
// for the server or the window manager to act on them.
class Desk {
 public:
  explicit Desk(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~Desk() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  // A copy would close the same connection a second time.
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The managed client window of `pid` and its title, from the window manager's list.
  std::optional<std::pair<Window, std::string>> client_of(pid_t pid) const {
    Atom list = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 1024 windows are read. A root window without the
    // property leaves data null, which ends in nullopt just as a failed call does.
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), list, 0, 1024, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) != Success ||
        data == nullptr) {
      return std::nullopt;
    }
    std::optional<std::pair<Window, std::string>> found;
    // Xlib hands out 32-bit items as an array of longs, whatever the size of a long, so they can
    // be read as Window values directly.
    const auto* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) {
      // The first window in the list whose stated process id matches wins. cardinal gives 0 for a
      // window that states none, which matches no real process.
      if (cardinal(windows[i], "_NET_WM_PID") == static_cast<unsigned long>(pid)) {
        found = std::pair{windows[i], title(windows[i])};
      }
    }
    XFree(data);
    return found;
  }

  std::string title(Window window) const {
    Atom property = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 4096, False, utf8, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
      return {};
    }
    // UTF-8 text comes in 8-bit items, so count is the length in bytes.
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
  }

  void minimise(Window window) {
    XIconifyWindow(display_, window, DefaultScreen(display_));
    XFlush(display_);
  }

  // Back from minimised and in front, with the keyboard focus.
  void activate(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the request is honoured
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root window with the substructure masks, since that is where a window manager
    // listens for such requests; the target window itself is named inside the event.
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
  }

  // A window over the whole screen, outside the window manager's care.
  Window cover() {
    XSetWindowAttributes attributes{};
    // Keeps the window manager from placing, framing or listing this window, so it covers the
    // screen exactly from 0, 0.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    const Window window = XCreateWindow(
        display_, DefaultRootWindow(display_), 0, 0,
        static_cast<unsigned>(DisplayWidth(display_, DefaultScreen(display_))),
        static_cast<unsigned>(DisplayHeight(display_, DefaultScreen(display_))), 0, CopyFromParent,
        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, window);
    XFlush(display_);
    return window;
  }

  void uncover(Window window) {
    XDestroyWindow(display_, window);
    XFlush(display_);
  }

  // Press and release go out back to back, to whichever window has the keyboard focus. No modifier
  // is held, so the symbol should be one its key gives without Shift.
  void key(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
  }

  // The pixels of a rectangle of the window, 0xRRGGBB each.
  std::vector<unsigned long> pixels(Window window, int x, int y, int width, int height) const {
    std::vector<unsigned long> out;
    // The rectangle must lie inside a viewable window, or the server answers with a BadMatch
    // error. Pixels come out row by row: column c of row r is at index r * width + c.
    XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.reserve(static_cast<std::size_t>(width * height));
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        // Drops whatever lies above the 24 colour bits, so that equal colours compare equal.
        out.push_back(XGetPixel(image, column, row) & 0xffffff);
      }
    }
    XDestroyImage(image);
    return out;
  }

  std::pair<int, int> size(Window window) const {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return {0, 0};
    return {attributes.width, attributes.height};
  }

 private:
  unsigned long cardinal(Window window, const char* name) const {
    Atom property = XInternAtom(display_, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
      return 0;
    }
    const unsigned long value = count == 1 ? *reinterpret_cast<unsigned long*>(data) : 0;
    XFree(data);
    return value;
  }

  Display* display_;
};

// A plainly visible change between two pictures of the same rectangle: many
// pixels that moved far, not the slow drift of the faint backdrop.
bool visibly_changed(const std::vector<unsigned long>& before,
                     const std::vector<unsigned long>& after) {
  // A capture that failed is empty, and so counts as no change rather than as a large one.
  if (before.size() != after.size()) return false;
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto channel = [](unsigned long pixel, int shift) {
      return static_cast<int>((pixel >> shift) & 0xff);
    };
    // The sum of the three channel differences, 0 to 765. From 0x202020 to 0x404040 is 3 * 32 = 96
    // and counts; to 0x303030 is 48 and does not.
    const int distance = std::abs(channel(before[i], 16) - channel(after[i], 16)) +
                         std::abs(channel(before[i], 8) - channel(after[i], 8)) +
                         std::abs(channel(before[i], 0) - channel(after[i], 0));
    if (distance >= 90) ++changed;
  }
  return changed >= 150;
}

// Row bands of the room page in stage pixels; the stage is 1280 x 720,
// scaled to fit the window and centred.
inline constexpr int room_row_top[] = {133, 173};

// row indexes room_row_top, so it must be 0 or 1. In a 1280 x 800 window the scale is 1 and the
// stage starts 40 pixels down, so row 0 is read at x 130, y 40 + 133 + 6 = 179, over 460 x 24
// pixels.
inline std::optional<double> key_to_change(Desk& desk, Window window, KeySym key, int row) {
  const auto [width, height] = desk.size(window);
  const double scale = std::min(width / 1280.0, height / 720.0);
  const double left = (width - 1280.0 * scale) / 2;
  const double top = (height - 720.0 * scale) / 2;
  const int x = static_cast<int>(left + 130 * scale);
  const int y = static_cast<int>(top + (room_row_top[row] + 6) * scale);
  const int w = static_cast<int>(460 * scale);
  const int h = static_cast<int>(24 * scale);
  const auto before = desk.pixels(window, x, y, w, h);
  // Started after the first capture, so that its cost stays out of the figure. The capture and
  // comparison that find the change are included.
  const auto start = std::chrono::steady_clock::now();
  desk.key(key);
  while (ms_since(start) < 2000) {
    if (visibly_changed(before, desk.pixels(window, x, y, w, h))) return ms_since(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

}  // namespace tessarin::e2e
