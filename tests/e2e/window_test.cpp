// The window: title, inner size, the minimum size that the window manager is
// told, and the end of the program when the window closes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/session.h"

namespace tessarin::e2e {
namespace {

constexpr const char* window_title = "Tessarin · Server control";

// With an ssh client that never answers, the document's connection attempts
// stay pending, so the title it shows on a failure cannot race these checks.
std::map<std::string, std::string> silent_ssh(const std::string& folder) {
  return ssh_stand_in(folder, SshStandIn::hang);
}

TEST(ProductWindow, OpensWithTitleSizeAndMinimumSize) {
  const std::string name = "product_window";
  auto session = Session::start(product_program, name, silent_ssh(scratch_folder(name + "_bin")));
  ASSERT_TRUE(session) << session.error();

  auto window = session->display.wait_for_hints(session->program.pid(), window_title,
                                                std::chrono::seconds(60));
  ASSERT_TRUE(window) << window.error() << "\n" << session->log();
  EXPECT_EQ(window->title, window_title);
  EXPECT_EQ(window->width, 1100);
  EXPECT_EQ(window->height, 720);
  EXPECT_EQ(window->min_width, 760);
  EXPECT_EQ(window->min_height, 580);

  // For a person to look at, once the page has painted.
  if (!session->display.wait_for_paint(window->id, std::chrono::seconds(20))) {
    std::cout << "the page had not painted after 20 s; saving the screen as it is\n";
  }
  const std::string shot = session->folder + "/main-window.png";
  auto saved = session->display.screenshot(shot);
  ASSERT_TRUE(saved) << saved.error();
  std::cout << "screenshot: " << shot << "\n";
}

// The toolkit would act on these (print help and exit, or wait as a service);
// the program reads no command line, so the window opens all the same.
TEST(ProductWindow, IgnoresCommandLineArguments) {
  const std::string name = "product_arguments";
  auto session = Session::start(product_program, name, silent_ssh(scratch_folder(name + "_bin")),
                                {"--help", "--gapplication-service", "extra"});
  ASSERT_TRUE(session) << session.error();
  auto window = session->display.wait_for_title(session->program.pid(), window_title,
                                                std::chrono::seconds(60));
  EXPECT_TRUE(window) << window.error() << "\n" << session->log();
}

// The program's module is loaded in the web process of the built program as
// it would be installed: found beside the program and readable inside the
// web process's sandbox.
TEST(ProductWindow, LoadsItsPageModuleIntoTheWebProcess) {
  const std::string name = "product_page_module";
  auto session = Session::start(product_program, name, silent_ssh(scratch_folder(name + "_bin")));
  ASSERT_TRUE(session) << session.error();
  auto window = session->display.wait_for_title(session->program.pid(), window_title,
                                                std::chrono::seconds(60));
  ASSERT_TRUE(window) << window.error() << "\n" << session->log();

  const auto loaded_in = [](pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
      if (line.ends_with("/libtessarin-page.so")) return true;
    }
    return false;
  };
  const auto web_process_with_module = [&] {
    for (pid_t pid : process_tree(session->program.pid())) {
      if (loaded_in(pid)) return true;
    }
    return false;
  };
  bool loaded = false;
  for (int tries = 0; tries < 100 && !(loaded = web_process_with_module()); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(loaded) << "no process of the program has libtessarin-page.so mapped\n"
                      << session->log();
}

// Closing the window ends the program at once and cleanly, even while a
// command still waits for a server that does not answer (here the document's
// auto_connect, which would wait 15 s for the helper's first reply).
TEST(ProgramEnd, ClosingTheWindowEndsTheProgramWhileACommandWaits) {
  const std::string name = "close_window";
  const std::string ssh = scratch_folder(name + "_ssh");
  auto session = Session::start(page_program, name, ssh_stand_in(ssh, SshStandIn::hang));
  ASSERT_TRUE(session) << session.error();
  auto window =
      session->display.wait_for_title(session->program.pid(), "", std::chrono::seconds(60));
  ASSERT_TRUE(window) << window.error();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ssh_calls(ssh).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(ssh_calls(ssh).size(), 1u) << "the page never started its ssh client";

  session->display.close_window(window->id);
  const auto status = session->program.wait_for_exit(std::chrono::seconds(10));
  ASSERT_TRUE(status) << "still running 10 s after its window was closed\n" << session->log();
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << session->log();
}

// One instance per desktop session: with a session bus (a private one here),
// a second start raises the first window and ends without opening a link.
TEST(ProductWindow, ASecondStartRaisesTheFirstWindowAndEnds) {
  const std::string name = "single_instance";
  const std::string ssh = scratch_folder(name + "_ssh");
  auto environment = ssh_stand_in(ssh, SshStandIn::hang);
  auto bus = start_session_bus(scratch_folder(name + "_bus"));
  ASSERT_TRUE(bus) << bus.error();
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address;
  auto session = Session::start(product_program, name, environment);
  ASSERT_TRUE(session) << session.error();
  auto first = session->display.wait_for_hints(session->program.pid(), window_title,
                                               std::chrono::seconds(60));
  ASSERT_TRUE(first) << first.error() << "\n" << session->log();

  // The first instance has its link under way before the second start.
  for (int tries = 0; tries < 600 && ssh_calls(ssh).empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(ssh_calls(ssh).size(), 1u) << "the first instance never started its ssh client";

  // Another window covers it.
  auto cover = Program::start("/usr/bin/xmessage", session->display.name(),
                              session->folder + "/cover.log", {},
                              {"-geometry", "1200x800+0+0", "covering window"});
  ASSERT_TRUE(cover) << cover.error();
  auto covered = [&] { return session->display.topmost_window() != first->id; };
  for (int tries = 0; tries < 200 && !covered(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(covered()) << "the covering window never came up";

  auto second = Program::start(product_program, session->display.name(),
                               session->folder + "/second.log", environment);
  ASSERT_TRUE(second) << second.error();
  const auto status = second->wait_for_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "the second start is still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  for (int tries = 0; tries < 200 && covered(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(covered()) << "the first window was not raised";
  EXPECT_EQ(ssh_calls(ssh).size(), 1u) << "the second start opened a link of its own";
  EXPECT_EQ(session->program.wait_for_exit(std::chrono::milliseconds(0)), std::nullopt)
      << "the first instance ended";
}

// Minor page faults of a process so far (all its threads).
long long page_faults(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // The fields after the name, which may hold blanks, start after its ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 10 && fields >> field;) ++i;  // state .. flags
  long long minor = -1;
  fields >> minor;
  return minor;
}

// Anonymous memory of a process in kB, its share of pages it shares counted.
long long anonymous_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Pss_Anon:")) return std::stoll(line.substr(9));
  }
  return -1;
}

// Without a GPU the window is drawn on the CPU, in full for every change of
// the page: each key moves the highlight, and the clock's blink and the
// backdrop's turn come twice a second. While the operator works, each
// frame's pictures are kept for the next one: drawn into fresh memory, every
// page of them (about 2,400 a frame for this window) was faulted in again
// each time, which on a virtual machine cost more than the drawing and held
// up the answer to every key. Ten seconds after the last key that memory is
// the system's again.
TEST(ProductWindow, WhileTheOperatorWorksFramesReuseTheirMemory) {
  if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "this machine has a GPU to draw with";
  const std::string name = "product_frame_memory";
  auto session = Session::start(product_program, name,
                                ssh_stand_in(scratch_folder(name + "_bin"), SshStandIn::helper));
  ASSERT_TRUE(session) << session.error();
  auto window = session->display.wait_for_title(session->program.pid(), "Tessarin · brask · host running",
                                                std::chrono::seconds(60));
  ASSERT_TRUE(window) << window.error() << "\n" << session->log();
  ASSERT_TRUE(session->display.start_window_manager());
  session->display.activate(window->id);
  // The first seconds fill caches and start the background.
  std::this_thread::sleep_for(std::chrono::seconds(6));

  const pid_t program = session->program.pid();
  // Keys as the keyboard gives them (the X server's test extension), to the
  // window that has the focus.
  const auto press = [&](const char* key) {
    ASSERT_TRUE(run_quietly({"xdotool", "key", key}, {{"DISPLAY", session->display.name()}}));
  };
  press("Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long long before = page_faults(program);
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) {
    press(i % 2 == 0 ? "Down" : "Up");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double working = static_cast<double>(page_faults(program) - before) / seconds;
  const long long held_kb = anonymous_kb(program);
  std::cout << "window process while keys come: " << working << " page faults per second, "
            << held_kb << " kB anonymous\n";
  // Every key (with its cursor's entry) and every blink drew full frames:
  // some 25,000 faults a second when each frame's memory was new.
  EXPECT_LT(working, 1500) << session->log();

  // The pictures of a frame of 1100 x 720 are 3 MB each; they go back ten
  // seconds after the last key, later on a loaded machine: the test waits for
  // that, up to a bound far past it.
  const auto last_key = std::chrono::steady_clock::now();
  long long waiting_kb = anonymous_kb(program);
  while (waiting_kb >= held_kb - 3000 &&
         std::chrono::steady_clock::now() - last_key < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    waiting_kb = anonymous_kb(program);
  }
  std::cout << std::chrono::duration<double>(std::chrono::steady_clock::now() - last_key).count()
            << " s after the last key: " << waiting_kb << " kB anonymous\n";
  EXPECT_LT(waiting_kb, held_kb - 3000) << "the frames' memory was not handed back";
}

}  // namespace
}  // namespace tessarin::e2e
