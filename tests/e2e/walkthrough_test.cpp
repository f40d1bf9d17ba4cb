// The whole product end to end: the real program under Xvfb, its real ssh
// client, a real sshd on loopback and the reference helper behind it. An
// operator's keyboard-only walkthrough, then the helper dying mid-session.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/e2e/session.h"
#include "tests/e2e/waiting.h"
#include "tests/support/ssh_server.h"

namespace tessarin::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class Walkthrough : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSARIN_REQUIRE_SSHD();
    // Shared with the server's account, which runs the helper.
    state_ = scratch_folder("walkthrough_state");
    std::filesystem::permissions(state_, std::filesystem::perms::all);
    // The helper runs under sshd as the service account: it records its
    // process, and refuses to start while the "down" file exists.
    const std::string script = "#!/bin/sh\n"
                               "[ -e '" + state_ + "/down' ] && exit 1\n"
                               "echo $$ > '" + state_ + "/helper.pid'\n"
                               "GUI_SESSION_SETTINGS='" + state_ + "/settings.json' "
                               "GUI_SESSION_EVENT_LOG='" + state_ + "/events.jsonl' "
                               "exec '" TESSARIN_GUI_SESSION_PATH "'\n";
    auto server = testing::SshServer::start(testing::SshServerOptions::running(script));
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);

    // The program's own ssh client, pointed at the loopback server by a config.
    const std::string ssh = scratch_folder("walkthrough_ssh");
    std::filesystem::create_directories(ssh + "/bin");
    std::ofstream(ssh + "/bin/ssh") << "#!/bin/sh\nexec /usr/bin/ssh -F '"
                                    << server_->ssh_config_path() << "' \"$@\"\n";
    std::filesystem::permissions(ssh + "/bin/ssh", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    auto session = Session::start(product_program, "walkthrough",
                                  {{"PATH", ssh + "/bin:" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(session) << session.error();
    session_ = std::make_unique<Session>(std::move(*session));
    auto window = session_->display.wait_for_title(session_->program.pid(), running_title, 60s);
    ASSERT_TRUE(window) << window.error() << "\nsshd:\n" << server_->log();
    window_ = window->id;
  }

  // Presses a key once the helper took the one before and the document had a
  // moment to draw the reply.
  void press(const std::string& key) {
    auto taken = press_until_taken(session_->display, window_, key, events_path());
    ASSERT_TRUE(taken) << taken.error();
  }

  // Saves a screenshot, and checks that the menus still stand on the dark
  // animated backdrop: a backdrop drawn wrongly turns the whole stage pale.
  void shot(const std::string& name) {
    const std::string file = session_->folder + "/" + name + ".png";
    if (session_->display.screenshot(file)) std::cout << "screenshot: " << file << "\n";
    const auto brightness = session_->display.mean_brightness(window_);
    ASSERT_TRUE(brightness.has_value()) << "the window could not be read at " << name;
    std::cout << "mean brightness at " << name << ": " << *brightness << "\n";
    EXPECT_LT(*brightness, 0.3) << "the stage turned pale at " << name << " (" << file << ")";
  }

  std::string events_path() const { return state_ + "/events.jsonl"; }

  static constexpr const char* running_title = "Tessarin · brask · host running";
  std::string state_;
  std::unique_ptr<testing::SshServer> server_;
  std::unique_ptr<Session> session_;
  unsigned long window_ = 0;
};

json read_settings(const std::string& path) {
  auto settings = json::parse(read_text(path), nullptr, false);
  return settings.is_discarded() ? json() : settings;
}

// The answer of a helper started on the settings file to one poll request.
json helper_answer(const std::string& settings_path) {
  const std::string command = "printf '%s\\n' '{\"op\":\"session\"}' | GUI_SESSION_SETTINGS='" +
                              settings_path + "' '" TESSARIN_GUI_SESSION_PATH "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return nullptr;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
  ::pclose(pipe);
  auto answer = json::parse(line, nullptr, false);
  return answer.is_discarded() ? json(line) : answer;
}

TEST_F(Walkthrough, KeyboardOnlySetUpAppliedAndKeptWhenTheHelperDies) {
  // The title changes with the first reply; the page's fonts and bitmap text
  // land a moment later.
  std::this_thread::sleep_for(1s);
  shot("01-room");
  // The game name: the editor opens with the field focused, so typing and
  // Backspace reach the helper as `insert` and `erase_back`.
  press("x");
  shot("02-editor");
  for (int i = 0; i < 8; ++i) press("BackSpace");
  for (const char* key : {"shift+r", "shift+a", "shift+i", "shift+d", "space", "7"}) press(key);
  shot("03-renamed");
  press("Return");
  // The stance, then Next to the rotation.
  for (const char* key : {"Down", "Down", "Right"}) press(key);
  shot("04-stance");
  for (const char* key : {"Down", "Down", "x"}) press(key);
  shot("05-rotation");
  // A new rotation entry: the empty slot, Add Game, a rule, a map, an option.
  for (const char* key : {"Down", "Down", "Down", "x"}) press(key);
  shot("06-actions");
  press("x");
  shot("07-rules-picker");
  press("x");
  shot("08-maps-picker");
  for (const char* key : {"Down", "x"}) press(key);
  shot("09-map-options");
  for (const char* key : {"Down", "x"}) press(key);
  shot("10-preview");
  press("x");
  shot("11-settings");
  // Team Deathmatch: the round time from 10 to 15 minutes, then Apply.
  for (const char* key : {"Down", "x"}) press(key);
  for (int i = 0; i < 5; ++i) press("Right");
  shot("12-tdm");
  for (const char* key : {"Down", "Down", "Down", "x"}) press(key);

  const std::string settings_path = state_ + "/settings.json";
  auto applied = [&] {
    const json settings = read_settings(settings_path);
    return settings.is_object() && settings["settings"]["name"] == "RAID 7";
  };
  ASSERT_TRUE(wait_until(applied, 15s)) << "settings after Apply:\n" << read_text(settings_path);
  shot("13-applied");
  const json settings = read_settings(settings_path);
  EXPECT_EQ(settings["settings"]["condition"], 1) << settings.dump(2);
  EXPECT_EQ(settings["settings"]["tdm"]["minutes"], 15) << settings.dump(2);
  ASSERT_EQ(settings["rotation"].size(), 4u) << settings.dump(2);
  EXPECT_EQ(settings["rotation"][3], (json{{"rule", 1}, {"map", 10}, {"drebin", true}}));

  // The helper dies and cannot be started for a while: the program says so
  // and keeps trying; once it can start again the program is back by itself.
  std::ofstream(state_ + "/down").put('\n');
  const pid_t helper = std::stoi(read_text(state_ + "/helper.pid"));
  ASSERT_EQ(::kill(helper, SIGKILL), 0);
  auto lost = session_->display.wait_for_title(session_->program.pid(),
                                               "Tessarin · Reconnecting to brask", 30s);
  ASSERT_TRUE(lost) << lost.error();
  std::this_thread::sleep_for(3s);
  shot("14-reconnecting");
  std::filesystem::remove(state_ + "/down");
  auto back = session_->display.wait_for_title(session_->program.pid(), running_title, 60s);
  ASSERT_TRUE(back) << back.error();
  std::this_thread::sleep_for(1s);
  shot("15-reconnected");
  // Nothing applied was lost: a helper started afresh on the same store
  // answers with the saved settings, as saved ones, not as unapplied changes.
  const json answer = helper_answer(settings_path);
  ASSERT_TRUE(answer.is_object()) << answer.dump();
  const json& menu = answer["value"]["menu"];
  EXPECT_EQ(menu["draft"]["name"], "RAID 7") << answer.dump(2);
  EXPECT_EQ(menu["draft"]["condition"], 1);
  EXPECT_EQ(menu["draft"]["tdm"]["minutes"], 15);
  EXPECT_EQ(menu["rotation"], settings["rotation"]);
  EXPECT_EQ(menu["base_revision"], settings["revision"]);
  EXPECT_FALSE(menu.contains("notice")) << answer.dump(2);
}

}  // namespace
}  // namespace tessarin::e2e
