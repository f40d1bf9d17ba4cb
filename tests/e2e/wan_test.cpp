// The product far from its server: the real program through its own ssh
// client, a delay proxy and a real sshd on loopback running the reference
// helper. What the operator is told when the server stops answering, and when
// an interface update cannot arrive in time. The page logs each change of its
// notice line (TESSARIN_TRACE), which is how these tests read it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/far_server.h"
#include "tests/e2e/session.h"
#include "tests/e2e/waiting.h"

namespace tessarin::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* running_title = "Tessarin · brask · host running";

FarServerOptions line(std::chrono::milliseconds one_way, std::uint64_t bytes_per_second = 0,
                      std::string ui_bundle = {}) {
  FarServerOptions options;
  options.line.one_way = one_way;
  options.line.bytes_per_second = bytes_per_second;
  options.ui_bundle = std::move(ui_bundle);
  return options;
}

class FarFromTheServer : public ::testing::Test {
 protected:
  void start(const std::string& name, FarServerOptions options) {
    TESSARIN_REQUIRE_SSHD();
    auto far = FarServer::start(name, std::move(options));
    ASSERT_TRUE(far) << far.error();
    far_ = std::move(*far);
    auto environment = far_->program_environment();
    environment["TESSARIN_TRACE"] = "1";
    auto session = Session::start(product_program, name, environment);
    ASSERT_TRUE(session) << session.error();
    session_ = std::make_unique<Session>(std::move(*session));
    auto window = session_->display.wait_for_title(session_->program.pid(), running_title, 60s);
    ASSERT_TRUE(window) << window.error() << "\n" << session_->log();
    window_ = window->id;
  }

  // The notice line's texts as the page logged them, in order ("" when it was hidden).
  std::vector<std::string> notices() const {
    std::vector<std::string> texts;
    std::istringstream log(session_->log());
    const std::string marker = "tessarin-trace notice: ";
    for (std::string line; std::getline(log, line);) {
      const auto at = line.find(marker);
      if (at == std::string::npos) continue;
      std::string text = line.substr(at + marker.size());
      text = text.substr(0, text.rfind(" +"));  // the time since exec
      texts.push_back(text);
    }
    return texts;
  }

  // Waits until a notice after the first `skip` ones starts with `prefix`;
  // its index, or -1 after `limit`.
  int wait_for_notice(const std::string& prefix, std::chrono::milliseconds limit, std::size_t skip = 0) const {
    int found = -1;
    wait_until(
        [&] {
          const auto all = notices();
          for (std::size_t i = skip; i < all.size(); ++i) {
            if (all[i].starts_with(prefix)) {
              found = static_cast<int>(i);
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }

  std::string shown() const {
    std::string all;
    for (const auto& text : notices()) all += "  \"" + text + "\"\n";
    return "notices so far:\n" + all;
  }

  void shot(const std::string& name) const {
    const std::string file = session_->folder + "/" + name + ".png";
    if (session_->display.screenshot(file)) std::cout << "screenshot: " << file << "\n";
  }

  std::unique_ptr<FarServer> far_;
  std::unique_ptr<Session> session_;
  unsigned long window_ = 0;
};

TEST_F(FarFromTheServer, AShortStallIsSaidWithinTwoSecondsAndClearedByTheAnswer) {
  start("wan_short_stall", line(25ms));
  const std::size_t before = notices().size();
  far_->proxy().stall(true);
  const auto stalled_at = Clock::now();
  const int waiting = wait_for_notice("No answer from the server for ", 5s, before);
  ASSERT_GE(waiting, 0) << shown();
  EXPECT_LT(Clock::now() - stalled_at, 2s) << "said too late";
  shot("stall");
  std::this_thread::sleep_until(stalled_at + 3s);
  far_->proxy().stall(false);
  // The answer comes: the line is cleared, and the link stayed.
  ASSERT_TRUE(wait_until([&] { return notices().size() > static_cast<std::size_t>(waiting) + 1 &&
                                      notices().back().empty(); },
                         5s))
      << shown();
  for (const auto& text : notices()) EXPECT_FALSE(text.starts_with("The server stopped")) << shown();
  EXPECT_TRUE(session_->display.wait_for_title(session_->program.pid(), running_title, 1s));
}

TEST_F(FarFromTheServer, PressesDuringAStallThatEndsInAReconnectAreReportedAsNotSent) {
  start("wan_long_stall", line(25ms));
  const std::size_t before = notices().size();
  far_->proxy().stall(true);
  ASSERT_GE(wait_for_notice("No answer from the server for ", 5s, before), 0) << shown();
  ASSERT_TRUE(session_->display.press_key(window_, "Down"));
  ASSERT_TRUE(session_->display.press_key(window_, "Down"));
  // The ssh client gives up on a silent server after about 15 s; the program
  // says why it reconnects, and what did not go.
  const auto told = [&] {
    for (const auto& text : notices()) {
      if (text.starts_with("The server stopped answering. Reconnecting… 2 presses made meanwhile were not sent. ")) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(wait_until(told, 30s)) << shown();
  std::this_thread::sleep_for(500ms);  // painted a frame or two after the page set it
  shot("reconnecting");
  far_->proxy().stall(false);
  ASSERT_TRUE(session_->display.wait_for_title(session_->program.pid(), running_title, 30s));
  // Back: still said, until the operator presses again.
  ASSERT_TRUE(wait_until([&] { return notices().back() == "2 presses made meanwhile were not sent."; }, 5s))
      << shown();
  // Nothing of it reached the helper.
  EXPECT_EQ(read_text(far_->events_path()), "");
}

// A bundle larger than the line carries in the exchange limit.
std::string bundle_that_cannot_arrive(const std::string& folder) {
  const std::string path = folder + "/large-bundle.json";
  std::ofstream out(path);
  out << R"({"files":{"index.html":{"data":")" << std::string(1 << 20, 'A')
      << R"(","sha256":")" << std::string(64, '0') << R"("}},"protocol":1,"version":")"
      << std::string(64, '1') << R"("})";
  return path;
}

TEST_F(FarFromTheServer, ABundleThatCannotArriveInTimeIsNotAskedForAgainInTheNextPeriod) {
  TESSARIN_REQUIRE_SSHD();
  const std::string folder = scratch_folder("wan_slow_bundle_offer");
  // 1 MiB at 40 KB/s takes 26 s; the exchange limit is 15 s.
  start("wan_slow_bundle", line(10ms, 40'000, bundle_that_cannot_arrive(folder)));
  const auto ui_requests = [&] {
    int n = 0;
    for (const auto& line : far_->requests()) n += line.find(R"("op":"ui")") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(wait_until([&] { return ui_requests() == 1; }, 10s));
  // The transfer shows while it lasts; then it fails, and the notice says why.
  std::this_thread::sleep_for(5s);
  shot("slow-bundle");
  ASSERT_GE(wait_for_notice("The interface update could not be fetched", 30s), 0) << shown();
  ASSERT_TRUE(session_->display.wait_for_title(session_->program.pid(), running_title, 30s));
  // The next check, 30 s after the first, does not ask for the offer again.
  const auto checks = [&] {
    int n = 0;
    std::istringstream log(session_->log());
    for (std::string line; std::getline(log, line);) {
      n += line.find("tessarin-trace sync_ui: ") != std::string::npos ||
           line.find("tessarin-trace sync_ui failed: ") != std::string::npos;
    }
    return n;
  };
  ASSERT_TRUE(wait_until([&] { return checks() >= 2; }, 40s)) << session_->log();
  EXPECT_EQ(ui_requests(), 1);
  int fetch_notices = 0;
  for (const auto& text : notices()) fetch_notices += text.starts_with("The interface update could not be fetched");
  EXPECT_LE(fetch_notices, 2) << "said once (and kept after the reconnect)\n" << shown();
}

}  // namespace
}  // namespace tessarin::e2e
