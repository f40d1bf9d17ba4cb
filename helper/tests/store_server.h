#pragma once

// A game server as the helper's store tests see it: a store folder, a
// configuration naming an apply command, and that command; and operators,
// each a real gui-session process on that store.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/tests/helper_process.h"
#include "helper/tests/session_fixture.h"

namespace tessarin::helper {

inline constexpr const char* applying = "Applying the settings to the game host…";
inline constexpr const char* refusal = "The map pack \"dunes\" is missing";

// The apply command stands in for the server's: it fails with a last line on
// standard error while the file "fail" exists; while "hold-<revision>"
// exists it writes its process id to "started-<revision>" and waits for
// "go-<revision>", so a test decides when it ends; each revision it took is
// appended to "took".
class Server {
 public:
  explicit Server(const std::string& more_configuration = "") {
    const std::string apply = path("apply");
    std::ofstream(apply)
        << "#!/bin/sh\n"
        << "revision=$(grep -o '\"revision\": *[0-9]*' \"$1\" | head -n1 | grep -o '[0-9]*$')\n"
        << "cd '" << folder_.path() << "'\n"
        << "if [ -e hold-$revision ]; then\n"
        << "  echo $$ > started-$revision.new && mv started-$revision.new started-$revision\n"
        << "  while [ ! -e go-$revision ]; do sleep 0.01; done\n"
        << "fi\n"
        << "if [ -e fail ]; then\n"
        << "  echo starting >&2\n  echo '" << refusal << "' >&2\n  exit 3\n"
        << "fi\n"
        << "echo $revision >> took\n";
    ::chmod(apply.c_str(), 0700);
    std::ofstream(path("gui-session.conf")) << "apply_command = " << apply << "\n"
                                            << more_configuration;
  }
  std::string path(const std::string& name) const { return folder_.path() + "/" + name; }
  std::vector<std::string> environment() const {
    return {"GUI_SESSION_CONFIG=" + path("gui-session.conf"), "GUI_SESSION_SETTINGS=" + settings_};
  }
  void host_fails(bool fails) const {
    if (fails) {
      std::ofstream(path("fail")).put('\n');
    } else {
      std::filesystem::remove(path("fail"));
    }
  }
  // The apply command of `revision` waits until release(revision).
  void hold(int revision) const {
    std::ofstream(path("hold-" + std::to_string(revision))).put('\n');
  }
  void release(int revision) const {
    std::ofstream(path("go-" + std::to_string(revision))).put('\n');
  }
  // Waits (up to 10 s) until the held command of `revision` runs; its pid.
  int started(int revision) const {
    const std::string marker = path("started-" + std::to_string(revision));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int pid = 0;
    std::ifstream(marker) >> pid;
    return pid;
  }
  std::string text(const std::string& name) const {
    std::ifstream file(path(name));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::vector<nlohmann::json> audit() const {
    std::vector<nlohmann::json> lines;
    std::istringstream log(text("audit.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  std::string record() const { return settings_ + ".host-revision"; }
  std::string settings() const { return settings_; }
  void place_settings(std::string path) { settings_ = std::move(path); }

 private:
  ScratchFolder folder_;
  std::string settings_ = folder_.path() + "/settings.json";
};

// One operator's helper, sent events as the program sends them.
class Operator {
 public:
  explicit Operator(const Server& server) : helper_(server.environment()) { poll(); }

  const nlohmann::json& poll() { return take(helper_.request({{"op", "session"}})); }

  const nlohmann::json& send(nlohmann::json event) {
    event["context"] = reply_["menu"]["context"];
    return take(helper_.request({{"op", "session"}, {"event", event}}));
  }

  // Apply (from the room, through the rotation), then, unless told not to,
  // wait until the host has answered.
  const nlohmann::json& apply(bool wait = true) {
    if (reply_["menu"]["page"] == "room") {
      for (const nlohmann::json& event : {nlohmann::json{{"action", "select"}, {"index", 4}},
                                          nlohmann::json{{"action", "confirm"}},
                                          nlohmann::json{{"action", "select"}, {"index", 15}},
                                          nlohmann::json{{"action", "confirm"}}}) {
        send(event);
      }
    }
    EXPECT_EQ(reply_["menu"]["page"], "settings");
    send({{"action", "select"}, {"index", 2}});
    send({{"action", "confirm"}});
    return wait ? settle() : reply_;
  }

  // Polls until the game host has answered (or 10 s passed).
  const nlohmann::json& settle() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (notice() == applying && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      poll();
    }
    return reply_;
  }

  std::string notice() const { return reply_["menu"].value("notice", ""); }
  std::string error() const { return reply_.value("error", ""); }
  const nlohmann::json& applied() const { return reply_["host"]["applied_revision"]; }
  const nlohmann::json& base() const { return reply_["menu"]["base_revision"]; }
  HelperProcess& process() { return helper_; }

  void end() {
    helper_.close_input();
    EXPECT_EQ(helper_.wait(), 0);
  }

 private:
  const nlohmann::json& take(const Result<nlohmann::json>& answer) {
    EXPECT_TRUE(answer) << answer.error();
    if (answer) reply_ = *answer;
    return reply_;
  }

  HelperProcess helper_;
  nlohmann::json reply_;
};

}  // namespace tessarin::helper
