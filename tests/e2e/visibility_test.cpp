// The backdrop costs nothing while its window cannot be seen: minimised, the
// real program draws no frame of its background, and shown again it goes on
// at the helper's time, as if it had never stopped. Read from the program's
// start-up trace, which also prints when the scene stops and resumes.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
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

// The real program against the reference helper, traced, its window shown
// with its background drawing and a window manager running (without one a
// window cannot be minimised).
class BackdropVisibility : public ::testing::Test {
 protected:
  void start(const std::string& name, std::map<std::string, std::string> environment = {}) {
    auto stand_in = ssh_stand_in(scratch_folder(name + "_bin"), SshStandIn::helper);
    environment.insert(stand_in.begin(), stand_in.end());
    environment["TESSARIN_TRACE"] = "1";
    auto session = Session::start(product_program, name, environment);
    ASSERT_TRUE(session) << session.error();
    session_.emplace(std::move(*session));
    auto window = session_->display.wait_for_title(session_->program.pid(),
                                                   "Tessarin · brask · host running", 60s);
    ASSERT_TRUE(window) << window.error() << "\n" << log();
    window_ = window->id;
    ASSERT_TRUE(wait_until([&] { return log().find("first drawing") != std::string::npos; }, 30s))
        << log();
    auto managed = session_->display.start_window_manager();
    ASSERT_TRUE(managed) << managed.error();
  }

  std::string log() const { return session_->log(); }

  // Minimises the window and waits until the scene says it stopped (after
  // `since`, when given): the mark of that stop.
  void minimise(const std::optional<SceneMark>& since, SceneMark& stopped) {
    session_->display.minimise(window_);
    ASSERT_TRUE(wait_until(
        [&] {
          auto hidden = last_mark(log(), "hidden");
          return hidden && (!since || hidden->at_ms > since->at_ms);
        },
        20s))
        << "the scene never stopped:\n" << log();
    stopped = *last_mark(log(), "hidden");
  }

  // Brings the window back and waits until the scene says it resumed after
  // the stop `hidden`: the mark of that return.
  void activate(const SceneMark& hidden, SceneMark& shown) {
    session_->display.activate(window_);
    ASSERT_TRUE(wait_until(
        [&] {
          auto mark = last_mark(log(), "shown");
          return mark && mark->at_ms > hidden.at_ms;
        },
        20s))
        << "the scene never resumed:\n" << log();
    shown = *last_mark(log(), "shown");
  }

  std::optional<Session> session_;
  unsigned long window_ = 0;
};

TEST_F(BackdropVisibility, StopsWhileMinimisedAndResumesAtTheHelpersTime) {
  ASSERT_NO_FATAL_FAILURE(start("backdrop_minimised"));
  std::this_thread::sleep_for(1s);

  SceneMark hidden;
  ASSERT_NO_FATAL_FAILURE(minimise(std::nullopt, hidden));
  std::this_thread::sleep_for(3s);
  // Still minimised: the session goes on (the document polls), the scene does not.
  const auto still_hidden = last_mark(log(), "shown");
  EXPECT_FALSE(still_hidden && still_hidden->at_ms > hidden.at_ms) << log();

  SceneMark shown;
  ASSERT_NO_FATAL_FAILURE(activate(hidden, shown));
  EXPECT_EQ(shown.frames, hidden.frames) << "frames were drawn while minimised";
  EXPECT_GE(shown.at_ms - hidden.at_ms, 3000);
  // Menu ticks run at 300 a second of helper time, paused or not: after
  // three seconds away the backdrop is some 900 ticks on, not where it
  // stopped nor anywhere else. The clock offset is measured anew with every
  // reply, and a loaded machine moves it by up to a second meanwhile: the
  // bounds hold half and one and a half times the time away, plus that second.
  const double away_ticks = (shown.at_ms - hidden.at_ms) * 0.3;
  EXPECT_GT(shown.ticks - hidden.ticks, away_ticks / 2) << log();
  EXPECT_LT(shown.ticks - hidden.ticks, away_ticks * 1.5 + 300) << log();
  EXPECT_EQ(session_->program.wait_for_exit(0ms), std::nullopt) << "the program ended";
}

// Without a GPU every frame the window shows costs the CPU dearly: the host
// tells the document so, and the slow backdrop then moves only with the
// clock's blink, twice a second, instead of ten times a second. Counted
// between two stops of the scene, four seconds apart, with the window in
// front and nothing else moving (the room's cursor long past its entry).
TEST_F(BackdropVisibility, WithoutAGpuTheBackdropMovesOnlyWithTheClocksBlink) {
  // As on a machine without a GPU, wherever the test runs.
  ASSERT_NO_FATAL_FAILURE(start("backdrop_blink", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}));
  EXPECT_NE(log().find("tessarin-trace backdrop moves with the clock's blink"), std::string::npos)
      << log();
  std::this_thread::sleep_for(2s);

  SceneMark first;
  ASSERT_NO_FATAL_FAILURE(minimise(std::nullopt, first));
  SceneMark shown;
  ASSERT_NO_FATAL_FAILURE(activate(first, shown));
  std::this_thread::sleep_for(4s);
  SceneMark second;
  ASSERT_NO_FATAL_FAILURE(minimise(first, second));

  const double seconds = (second.at_ms - shown.at_ms) / 1000;
  const long frames = second.frames - first.frames;
  // The frame on return, then two a second; at the backdrop's own ten a
  // second there would be some forty.
  EXPECT_GE(seconds, 3.5);
  EXPECT_LE(static_cast<double>(frames), 2 * seconds + 3)
      << frames << " frames in " << seconds << " s\n" << log();
  // A loaded machine draws fewer of them, but the blink still moves it.
  EXPECT_GE(frames, 2) << "the backdrop stood still: " << frames << " frames in " << seconds
                       << " s";
}

}  // namespace
}  // namespace tessarin::e2e
