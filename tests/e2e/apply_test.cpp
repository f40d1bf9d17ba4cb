// Apply end to end: the real program under Xvfb, its real ssh client, a real
// sshd on loopback, and the reference helper configured as a server would be,
// with an apply command that the game host first refuses and then takes. What
// the operator reads in the notice line is read off the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/e2e/session.h"
#include "tests/e2e/waiting.h"
#include "tests/support/process.h"
#include "tests/support/ssh_server.h"

namespace tessarin::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* refusal = "The map pack \"dunes\" is missing";
constexpr const char* running_title = "Tessarin · brask · host running";

std::vector<json> json_lines(const std::string& path) {
  std::vector<json> lines;
  std::istringstream text(read_text(path));
  for (std::string line; std::getline(text, line);) {
    lines.push_back(json::parse(line, nullptr, false));
  }
  return lines;
}

// Letters and digits only, in lower case: what reading text off the screen
// gets right, so a stray quote or space read wrongly does not matter.
std::string letters(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) kept.push_back(static_cast<char>(std::tolower(byte)));
  }
  return kept;
}

class ApplyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSARIN_REQUIRE_SSHD();
    // Folders of this test's own: the tests of this file run side by side.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Shared with the server's account, which runs the helper.
    state_ = scratch_folder(name + "_state");
    std::filesystem::permissions(state_, std::filesystem::perms::all);
    // The server's apply command: the game host refuses the settings, with a
    // last line on standard error, while the file "refuse" exists.
    const std::string apply = state_ + "/apply-settings";
    std::ofstream(apply) << "#!/bin/sh\n"
                         << "if [ -e '" << state_ << "/refuse' ]; then\n"
                         << "  echo 'reloading the game' >&2\n"
                         << "  echo '" << refusal << "' >&2\n"
                         << "  exit 1\n"
                         << "fi\n";
    std::filesystem::permissions(apply, std::filesystem::perms::all);
    std::ofstream conf(state_ + "/gui-session.conf");
    conf << "store_folder = " << state_ << "/store\n"
         << "audit_log = " << audit_path() << "\n";
    if (with_game_host_) conf << "apply_command = " << apply << "\n";
    conf.close();
    // The helper runs under sshd as the service account: it records its
    // process, and its events so that the test knows when a key was taken.
    const std::string script =
        "#!/bin/sh\n"
        "echo $$ > '" +
        state_ +
        "/helper.pid'\n"
        "GUI_SESSION_CONFIG='" +
        state_ +
        "/gui-session.conf' "
        "GUI_SESSION_EVENT_LOG='" +
        events_path() +
        "' "
        "exec '" TESSARIN_GUI_SESSION_PATH "'\n";
    auto server = testing::SshServer::start(testing::SshServerOptions::running(script));
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);

    // The program's own ssh client, pointed at the loopback server by a config.
    const std::string ssh = scratch_folder(name + "_ssh");
    std::filesystem::create_directories(ssh + "/bin");
    std::ofstream(ssh + "/bin/ssh")
        << "#!/bin/sh\nexec /usr/bin/ssh -F '" << server_->ssh_config_path() << "' \"$@\"\n";
    std::filesystem::permissions(ssh + "/bin/ssh", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    auto session = Session::start(product_program, name,
                                  {{"PATH", ssh + "/bin:" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(session) << session.error();
    session_ = std::make_unique<Session>(std::move(*session));
    ASSERT_NO_FATAL_FAILURE(wait_for_window());
  }

  void wait_for_window() {
    auto window = session_->display.wait_for_title(session_->program.pid(), running_title, 60s);
    ASSERT_TRUE(window) << window.error() << "\nsshd:\n" << server_->log();
    window_ = window->id;
    width_ = window->width;
    // The title changes with the first reply; the page's fonts land a moment later.
    std::this_thread::sleep_for(1s);
  }

  // Presses keys one by one, each once the helper took the one before and
  // the document had a moment to draw the reply.
  void press(std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      auto taken = press_until_taken(session_->display, window_, key, events_path());
      ASSERT_TRUE(taken) << taken.error();
    }
  }

  // The page each key so far was pressed on, as the helper was told.
  std::string last_event_page() const {
    const auto events = json_lines(events_path());
    if (events.empty()) return {};
    return events.back()["context"].value("page", "");
  }

  // The notice line as the screen shows it: the window's bottom band, where
  // the line stands, read by OCR. The picture is kept for whoever looks.
  std::string notice_on_screen(const std::string& name) const {
    const std::string shot = session_->folder + "/" + name + ".png";
    const std::string band = session_->folder + "/" + name + "-notice.png";
    auto taken = testing::run_command(
        {"import", "-display", session_->display.name(), "-window", std::to_string(window_), shot});
    if (!taken) return "<no screenshot: " + taken.error() + ">";
    std::cout << "screenshot: " << shot << "\n";
    // Light text on the line's dark box: dark on light, three times the size.
    auto cut = testing::run_command({"convert", shot, "-gravity", "South", "-crop",
                                     std::to_string(width_) + "x80+0+0", "+repage", "-colorspace",
                                     "Gray", "-negate", "-resize", "300%", band});
    if (!cut) return "<no band: " + cut.error() + ">";
    auto text = testing::run_command({"tesseract", band, "-", "--psm", "6"});
    if (!text) return "<not read: " + text.error() + ">";
    while (!text->empty() && std::isspace(static_cast<unsigned char>(text->back())) != 0) {
      text->pop_back();
    }
    std::cout << "notice line at " << name << ": \"" << *text << "\"\n";
    return *text;
  }

  // Waits until the notice line shows `expected` (compared by its letters).
  bool notice_shows(const std::string& expected, const std::string& name) const {
    std::string read;
    for (int attempt = 0; attempt < 10; ++attempt) {
      read = notice_on_screen(name);
      if (letters(read).find(letters(expected)) != std::string::npos) return true;
      std::this_thread::sleep_for(1s);
    }
    ADD_FAILURE() << "the notice line at " << name << " does not show \"" << expected
                  << "\"; read: " << read;
    return false;
  }

  std::string events_path() const { return state_ + "/events.jsonl"; }
  std::string audit_path() const { return state_ + "/audit.log"; }

  bool with_game_host_ = true;
  std::string state_;
  std::unique_ptr<testing::SshServer> server_;
  std::unique_ptr<Session> session_;
  unsigned long window_ = 0;
  int width_ = 0;
};

// The same server with no apply command configured.
class ApplyWithoutGameHost : public ApplyEndToEnd {
 protected:
  ApplyWithoutGameHost() { with_game_host_ = false; }
};

TEST_F(ApplyWithoutGameHost, TheNoticeSaysTheSettingsAreOnlySaved) {
  // The stance one step right, Next, Next on the rotation, and Apply.
  ASSERT_NO_FATAL_FAILURE(press({"Down", "Down", "Right", "Down", "Down", "x"}));
  ASSERT_NO_FATAL_FAILURE(press({"Down", "Down", "Down", "Down", "x"}));
  ASSERT_EQ(last_event_page(), "rotation");
  ASSERT_NO_FATAL_FAILURE(press({"Down", "x", "Down", "Down", "Down", "x"}));
  ASSERT_TRUE(wait_until([&] { return json_lines(audit_path()).size() == 1; }, 15s))
      << read_text(audit_path());
  EXPECT_EQ(json_lines(audit_path())[0]["outcome"], "saved") << read_text(audit_path());
  notice_shows("Settings saved as revision 2; no game host is configured, so no game was changed",
               "saved");
}

TEST_F(ApplyEndToEnd, ARefusedApplyIsShownAndLoggedAsSuchUntilTheHostTakesOne) {
  std::ofstream(state_ + "/refuse").put('\n');
  // The stance one step right, Next, Next on the rotation, the Team
  // Deathmatch round time one minute up, and Apply.
  ASSERT_NO_FATAL_FAILURE(press({"Down", "Down", "Right", "Down", "Down", "x"}));
  ASSERT_NO_FATAL_FAILURE(press({"Down", "Down", "Down", "Down", "x"}));
  ASSERT_EQ(last_event_page(), "rotation");
  ASSERT_NO_FATAL_FAILURE(press({"Down", "x", "Right", "Down", "Down", "Down", "x"}));
  ASSERT_EQ(last_event_page(), "tdm");
  ASSERT_TRUE(wait_until([&] { return json_lines(audit_path()).size() == 1; }, 15s))
      << read_text(audit_path());
  notice_shows(std::string("The game host did not take revision 2: ") + refusal, "refused");

  // The helper ends and the program reconnects by itself: the new helper
  // must not take the stored revision for the one the host runs.
  const pid_t helper = std::stoi(read_text(state_ + "/helper.pid"));
  ASSERT_EQ(::kill(helper, SIGKILL), 0);
  auto lost = session_->display.wait_for_title(session_->program.pid(),
                                               "Tessarin · Reconnecting to brask", 30s);
  ASSERT_TRUE(lost) << lost.error();
  ASSERT_NO_FATAL_FAILURE(wait_for_window());
  notice_shows(
      "Revision 2 is stored, but the game host runs revision 1: Apply to hand the stored "
      "settings over again",
      "reconnected");

  // The host takes the next Apply: the round time one more minute up.
  std::filesystem::remove(state_ + "/refuse");
  ASSERT_NO_FATAL_FAILURE(press({"Down", "Down", "Down", "Down", "x"}));
  ASSERT_NO_FATAL_FAILURE(press({"Down", "Down", "Down", "Down", "x"}));
  ASSERT_NO_FATAL_FAILURE(press({"Down", "x", "Right", "Down", "Down", "Down", "x"}));
  ASSERT_TRUE(wait_until([&] { return json_lines(audit_path()).size() == 2; }, 15s))
      << read_text(audit_path());
  std::this_thread::sleep_for(1s);
  const std::string after = notice_on_screen("applied");
  EXPECT_EQ(letters(after).find("revision"), std::string::npos)
      << "the notice line still shows after the host took the settings: " << after;

  const auto audit = json_lines(audit_path());
  ASSERT_EQ(audit.size(), 2u) << read_text(audit_path());
  const json& refused = audit[0];
  EXPECT_EQ(refused["outcome"], "failed") << refused.dump();
  EXPECT_EQ(refused["reason"], refusal) << refused.dump();
  EXPECT_EQ(refused["revision_before"], 1);
  EXPECT_EQ(refused["revision_after"], 2);
  EXPECT_EQ(refused["changes"], (json{{{"setting", "condition"}, {"old", 0}, {"new", 1}},
                                      {{"setting", "tdm.minutes"}, {"old", 10}, {"new", 11}}}))
      << refused.dump();
  const json& taken = audit[1];
  EXPECT_EQ(taken["outcome"], "applied") << taken.dump();
  EXPECT_EQ(taken["revision_before"], 2);
  EXPECT_EQ(taken["revision_after"], 3);
  EXPECT_EQ(taken["changes"], (json{{{"setting", "tdm.minutes"}, {"old", 11}, {"new", 12}}}))
      << taken.dump();
  for (const json& line : audit) {
    // The service account the operator logged in as over SSH, and from where.
    EXPECT_EQ(line["login"], "brask") << line.dump();
    EXPECT_EQ(line["client"], "127.0.0.1") << line.dump();
  }
}

}  // namespace
}  // namespace tessarin::e2e
