// The backdrop costs nothing while its window cannot be seen: minimised, the
// real program draws no frame of its background, and shown again it goes on
// at the helper's time, as if it had never stopped. Read from the program's
// start-up trace, which also prints when the scene stops and resumes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/session.h"
#include "tests/e2e/waiting.h"

namespace tessarin::e2e {
namespace {

using namespace std::chrono_literals;

struct SceneMark {
  double at_ms = 0;  // document time
  double ticks = 0;  // menu ticks then
  long frames = 0;   // frames drawn so far
};

// The last "scene <event> at ..." line of the trace.
std::optional<SceneMark> last_mark(const std::string& log, const std::string& event) {
  const std::regex line("tessarin-trace scene " + event +
                        R"( at (\d+) ms, menu ticks (\d+), frames (\d+))");
  std::optional<SceneMark> mark;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    mark = SceneMark{std::stod((*it)[1]), std::stod((*it)[2]), std::stol((*it)[3])};
  }
  return mark;
}

TEST(BackdropVisibility, StopsWhileMinimisedAndResumesAtTheHelpersTime) {
  const std::string name = "backdrop_minimised";
  auto environment = ssh_stand_in(scratch_folder(name + "_bin"), SshStandIn::helper);
  environment["TESSARIN_TRACE"] = "1";
  auto session = Session::start(product_program, name, environment);
  ASSERT_TRUE(session) << session.error();
  auto window = session->display.wait_for_title(session->program.pid(),
                                                "Tessarin · brask · host running", 60s);
  ASSERT_TRUE(window) << window.error() << "\n" << session->log();
  ASSERT_TRUE(wait_until([&] { return session->log().find("first drawing") != std::string::npos; }, 30s))
      << session->log();
  auto managed = session->display.start_window_manager();
  ASSERT_TRUE(managed) << managed.error();
  std::this_thread::sleep_for(1s);

  session->display.minimise(window->id);
  ASSERT_TRUE(wait_until([&] { return last_mark(session->log(), "hidden").has_value(); }, 20s))
      << "the scene never stopped:\n" << session->log();
  std::this_thread::sleep_for(3s);
  // Still minimised: the session goes on (the document polls), the scene does not.
  const auto hidden = last_mark(session->log(), "hidden");
  EXPECT_FALSE(last_mark(session->log(), "shown").has_value() &&
               last_mark(session->log(), "shown")->at_ms > hidden->at_ms)
      << session->log();

  session->display.activate(window->id);
  ASSERT_TRUE(wait_until(
      [&] {
        auto shown = last_mark(session->log(), "shown");
        return shown && shown->at_ms > hidden->at_ms;
      },
      20s))
      << "the scene never resumed:\n" << session->log();
  const auto shown = last_mark(session->log(), "shown");
  EXPECT_EQ(shown->frames, hidden->frames) << "frames were drawn while minimised";
  EXPECT_GE(shown->at_ms - hidden->at_ms, 3000);
  // Menu ticks run at 300 a second of helper time, paused or not: after
  // three seconds away the backdrop is some 900 ticks on, not where it
  // stopped. The clock offset is measured anew with every reply, so on a
  // loaded machine it may move by a few hundred milliseconds meanwhile.
  const double expected = hidden->ticks + (shown->at_ms - hidden->at_ms) * 0.3;
  EXPECT_NEAR(shown->ticks, expected, 300) << session->log();
  EXPECT_EQ(session->program.wait_for_exit(0ms), std::nullopt) << "the program ended";
}

// Without a GPU every frame the window shows costs the CPU dearly: the host
// tells the document so, and the slow backdrop then moves only with the
// clock's blink, twice a second, instead of ten times a second. Counted
// between two stops of the scene, four seconds apart, with the window in
// front and nothing else moving (the room's cursor long past its entry).
TEST(BackdropVisibility, WithoutAGpuTheBackdropMovesOnlyWithTheClocksBlink) {
  const std::string name = "backdrop_blink";
  auto environment = ssh_stand_in(scratch_folder(name + "_bin"), SshStandIn::helper);
  environment["TESSARIN_TRACE"] = "1";
  environment["LIBGL_ALWAYS_SOFTWARE"] = "1";  // as on a machine without a GPU, wherever it runs
  auto session = Session::start(product_program, name, environment);
  ASSERT_TRUE(session) << session.error();
  auto window = session->display.wait_for_title(session->program.pid(),
                                                "Tessarin · brask · host running", 60s);
  ASSERT_TRUE(window) << window.error() << "\n" << session->log();
  ASSERT_TRUE(wait_until([&] { return session->log().find("first drawing") != std::string::npos; }, 30s))
      << session->log();
  EXPECT_NE(session->log().find("tessarin-trace backdrop moves with the clock's blink"), std::string::npos)
      << session->log();
  auto managed = session->display.start_window_manager();
  ASSERT_TRUE(managed) << managed.error();
  std::this_thread::sleep_for(2s);

  const auto stop_scene = [&](const std::optional<SceneMark>& since) -> std::optional<SceneMark> {
    session->display.minimise(window->id);
    if (!wait_until(
            [&] {
              auto hidden = last_mark(session->log(), "hidden");
              return hidden && (!since || hidden->at_ms > since->at_ms);
            },
            20s)) {
      return std::nullopt;
    }
    return last_mark(session->log(), "hidden");
  };
  const auto first = stop_scene(std::nullopt);
  ASSERT_TRUE(first) << "the scene never stopped:\n" << session->log();
  session->display.activate(window->id);
  ASSERT_TRUE(wait_until(
      [&] {
        auto shown = last_mark(session->log(), "shown");
        return shown && shown->at_ms > first->at_ms;
      },
      20s))
      << "the scene never resumed:\n" << session->log();
  const auto shown = last_mark(session->log(), "shown");
  std::this_thread::sleep_for(4s);
  const auto second = stop_scene(first);
  ASSERT_TRUE(second) << "the scene never stopped again:\n" << session->log();

  const double seconds = (second->at_ms - shown->at_ms) / 1000;
  const long frames = second->frames - first->frames;
  // The frame on return, then two a second; at the backdrop's own ten a
  // second there would be some forty.
  EXPECT_GE(seconds, 3.5);
  EXPECT_LE(static_cast<double>(frames), 2 * seconds + 3) << frames << " frames in " << seconds << " s\n"
                                                           << session->log();
  EXPECT_GE(static_cast<double>(frames), 2 * seconds - 2) << "the backdrop stood still: " << frames
                                                           << " frames in " << seconds << " s";
}

}  // namespace
}  // namespace tessarin::e2e
