// The program leans on a few platform workarounds (docs/platform-workarounds.md),
// each on something a library does not promise. After a library upgrade the
// start-up trace says of each whether it still took effect; on this test's
// display (Xvfb, software GL, as a virtual machine runs the program) every one
// of them should, and each switch turns its own off.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/session.h"
#include "tests/e2e/waiting.h"

namespace tessarin::e2e {
namespace {

using namespace std::chrono_literals;

// Each workaround by the process that reports it, and its switch.
struct Workaround {
  std::string process;  // "" for the window's, "web process" for the page's
  std::string name;
  std::string switch_variable;
};

const std::vector<Workaround> workarounds = {
    {"", "engine-allocator-pace", "TESSARIN_NO_ENGINE_ALLOCATOR_PACE"},
    {"web process", "engine-allocator-pace", "TESSARIN_NO_ENGINE_ALLOCATOR_PACE"},
    {"", "cpu-painting", "TESSARIN_NO_CPU_PAINTING"},
    {"", "launch-tokens", "TESSARIN_NO_LAUNCH_TOKENS"},
    {"", "damage-only-compositing", "TESSARIN_NO_DAMAGE_ONLY_COMPOSITING"},
    {"", "warm-frames", "TESSARIN_NO_WARM_FRAMES"},
    {"web process", "rasteriser-nice", "TESSARIN_NO_RASTERISER_NICE"},
};

std::string label(const Workaround& workaround) {
  return (workaround.process.empty() ? "" : workaround.process + ": ") + workaround.name;
}

// Every outcome the trace gave each workaround, by label.
std::map<std::string, std::vector<std::string>> outcomes(const std::string& log) {
  const std::regex line(
      R"(tessarin-trace ((?:web process: )?)workaround ([a-z-]+): (.*) \+\d+ ms)");
  std::map<std::string, std::vector<std::string>> found;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    found[(*it)[1].str() + (*it)[2].str()].push_back((*it)[3]);
  }
  return found;
}

class PlatformWorkarounds : public ::testing::Test {
 protected:
  // Starts the real program against the reference helper, traced, on the
  // software rasteriser whatever GPU the machine has.
  void start(const std::string& name, std::map<std::string, std::string> environment = {}) {
    auto stand_in = ssh_stand_in(scratch_folder(name + "_bin"), SshStandIn::helper);
    environment.insert(stand_in.begin(), stand_in.end());
    environment["TESSARIN_TRACE"] = "1";
    environment["LIBGL_ALWAYS_SOFTWARE"] = "1";
    auto session = Session::start(product_program, name, environment);
    ASSERT_TRUE(session) << session.error();
    session_.emplace(std::move(*session));
    auto window = session_->display.wait_for_title(session_->program.pid(),
                                                   "Tessarin · brask · host running", 60s);
    ASSERT_TRUE(window) << window.error() << "\n" << session_->log();
    window_ = window->id;
  }

  // Waits until every workaround reported an outcome that starts with `word`.
  bool wait_for_all(const std::string& word) {
    return wait_until(
        [&] {
          const auto found = outcomes(session_->log());
          for (const auto& workaround : workarounds) {
            const auto reported = found.find(label(workaround));
            if (reported == found.end()) return false;
            bool any = false;
            for (const auto& outcome : reported->second) any = any || outcome.starts_with(word);
            if (!any) return false;
          }
          return true;
        },
        30s);
  }

  std::optional<Session> session_;
  unsigned long window_ = 0;
};

TEST_F(PlatformWorkarounds, EachTakesEffectAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(start("workarounds_applied"));
  // The frames keep their memory from the operator's first input on.
  ASSERT_TRUE(session_->display.press_key(window_, "Shift_L"));
  EXPECT_TRUE(wait_for_all("applied")) << session_->log();
  const auto found = outcomes(session_->log());
  for (const auto& workaround : workarounds) {
    const auto reported = found.find(label(workaround));
    if (reported == found.end()) continue;  // said above
    for (const auto& outcome : reported->second) {
      EXPECT_TRUE(outcome.starts_with("applied")) << label(workaround) << ": " << outcome;
    }
  }
}

TEST_F(PlatformWorkarounds, EachSwitchTurnsItsOwnOff) {
  std::map<std::string, std::string> switches;
  for (const auto& workaround : workarounds) switches[workaround.switch_variable] = "1";
  // The frames keep their memory only where the window is drawn with cairo,
  // which the operator may choose without the program's switches.
  switches["GSK_RENDERER"] = "cairo";
  ASSERT_NO_FATAL_FAILURE(start("workarounds_off", switches));
  ASSERT_TRUE(session_->display.press_key(window_, "Shift_L"));
  EXPECT_TRUE(wait_for_all("switched off")) << session_->log();
  for (const auto& [name, reported] : outcomes(session_->log())) {
    for (const auto& outcome : reported) {
      EXPECT_TRUE(outcome.starts_with("switched off")) << name << ": " << outcome;
    }
  }
}

}  // namespace
}  // namespace tessarin::e2e
