// The real program on a Wayland desktop: a private headless weston, the
// toolkit's Wayland backend and the reference helper behind the ssh client.
// Window, drawing, keys and closing go through the compositor alone.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/e2e/session.h"
#include "tests/e2e/waiting.h"
#include "tests/e2e/wayland_display.h"

namespace tessarin::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::map<std::string, std::string> merged(std::map<std::string, std::string> a,
                                          const std::map<std::string, std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST(Wayland, WindowDrawsTakesKeysAndEndsWhenClosed) {
  const std::string folder = scratch_folder("wayland_window");
  auto display = WaylandDisplay::start(folder);
  ASSERT_TRUE(display) << display.error();
  auto environment = merged(ssh_stand_in(folder, SshStandIn::helper), display->environment());
  const std::string events_log = folder + "/events.jsonl";
  environment["GUI_SESSION_EVENT_LOG"] = events_log;
  auto program = Program::start(product_program, "", folder + "/program.log", environment);
  ASSERT_TRUE(program) << program.error();

  // The title names the account once the document has connected and applied
  // the helper's first reply.
  auto window = display->wait_for_title(program->pid(), "Tessarin · brask · host", 90s);
  ASSERT_TRUE(window) << window.error() << "\n" << read_text(folder + "/program.log");
  // The toolkit draws its own title bar on Wayland, inside the window: the
  // page still gets 1100 by 720 below it.
  const int title_bar = window->height - 720;
  EXPECT_EQ(window->width, 1100);
  EXPECT_GT(title_bar, 0) << "the title bar took its height from the page";
  EXPECT_TRUE(window->activated) << "a new window gets the keyboard";

  // The menus stand on the dark animated backdrop, not on a blank page.
  const std::string shot = folder + "/wayland-window.png";
  std::optional<double> brightness;
  ASSERT_TRUE(wait_until(
      [&] {
        if (!display->screenshot(shot)) return false;
        brightness = mean_brightness(shot, window->x + 100, window->y + window->height / 3,
                                     window->width - 200, window->height / 2);
        return brightness.has_value() && *brightness < 0.3;
      },
      30s))
      << "the document never drew; last brightness "
      << (brightness ? std::to_string(*brightness) : "unknown") << ", " << shot;
  std::cout << "screenshot: " << shot << "\n";

  // A key pressed on the compositor's keyboard reaches the helper as an event.
  ASSERT_TRUE(display->press_key(KEY_X));
  ASSERT_TRUE(wait_until([&] { return !read_events(events_log).empty(); }, 10s))
      << read_text(folder + "/program.log");
  const auto events = read_events(events_log);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["action"], "confirm") << events[0].dump();
  EXPECT_EQ(events[0]["context"], (json{{"page", "room"}, {"revision", 1}})) << events[0].dump();

  // The operator can shrink the window, but the page no smaller than 760 by 580.
  ASSERT_TRUE(display->resize_window(program->pid(), 400, 300));
  std::optional<WaylandWindow> shrunk;
  wait_until(
      [&] {
        for (const auto& each : display->windows())
          if (each.pid == program->pid() && each.width < 1100) shrunk = each;
        return shrunk.has_value();
      },
      10s);
  ASSERT_TRUE(shrunk) << "the window kept its size";
  EXPECT_EQ(shrunk->width, 760);
  EXPECT_EQ(shrunk->height - title_bar, 580);

  // The close button's request ends the program cleanly.
  ASSERT_TRUE(display->close_window(program->pid()));
  const auto status = program->wait_for_exit(10s);
  ASSERT_TRUE(status) << "still running 10 s after its window was closed";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// One instance per desktop session. Focus-stealing prevention here is strict:
// only a token from the launcher, or one asked for by the window that has the
// keyboard, activates a window. A second start that carries its launcher's
// token hands it to the first instance over the session bus, and that one
// uses it to come to the front.
TEST(Wayland, ASecondStartBringsTheFirstWindowToTheFront) {
  const std::string folder = scratch_folder("wayland_single");
  auto display = WaylandDisplay::start(folder);
  ASSERT_TRUE(display) << display.error();
  auto environment = merged(ssh_stand_in(folder, SshStandIn::hang), display->environment());
  auto bus = start_session_bus(folder);
  ASSERT_TRUE(bus) << bus.error();
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address;

  auto first = Program::start(product_program, "", folder + "/first.log", environment);
  ASSERT_TRUE(first) << first.error();
  constexpr const char* title = "Tessarin · Server control";
  auto window = display->wait_for_title(first->pid(), title, 90s);
  ASSERT_TRUE(window) << window.error() << "\n" << read_text(folder + "/first.log");
  ASSERT_TRUE(wait_until([&] { return ssh_calls(folder).size() == 1; }, 30s))
      << "the first instance never started its ssh client";

  // Another window comes up over it and takes the keyboard.
  auto cover = Program::start("/usr/bin/weston-simple-shm", "", folder + "/cover.log",
                              display->environment());
  ASSERT_TRUE(cover) << cover.error();
  auto on_top = [&](pid_t pid) {
    const auto windows = display->windows();
    return !windows.empty() && windows.front().pid == pid && windows.front().activated;
  };
  ASSERT_TRUE(wait_until([&] { return on_top(cover->pid()); }, 20s))
      << "the covering window never came up";

  auto token = display->launcher_token();
  ASSERT_TRUE(token) << token.error();
  auto second_environment = environment;
  second_environment["XDG_ACTIVATION_TOKEN"] = *token;
  auto second = Program::start(product_program, "", folder + "/second.log", second_environment);
  ASSERT_TRUE(second) << second.error();
  const auto status = second->wait_for_exit(30s);
  ASSERT_TRUE(status) << "the second start is still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  EXPECT_TRUE(wait_until([&] { return on_top(first->pid()); }, 10s))
      << "the first window was not brought to the front; windows, top first:\n"
      << [&] {
           std::string text;
           for (const auto& w : display->windows())
             text += std::to_string(w.pid) + (w.activated ? " activated " : " ") + w.title + "\n";
           text += "activation requests:\n";
           for (const auto& line : display->activations()) text += line + "\n";
           return text;
         }();
  const auto activations = display->activations();
  const std::string expected = "honoured\t" + std::to_string(first->pid()) + "\t" + *token;
  EXPECT_NE(std::find(activations.begin(), activations.end(), expected), activations.end())
      << "the launcher's token was not used by the first instance";
  EXPECT_EQ(ssh_calls(folder).size(), 1u) << "the second start opened a link of its own";
  EXPECT_EQ(first->wait_for_exit(0ms), std::nullopt) << "the first instance ended";
}

}  // namespace
}  // namespace tessarin::e2e
