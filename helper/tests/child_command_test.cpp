// One command as the game host runs it: its standard error read as it is
// written and shown with visible escapes, and its process group stopped
// when it ends. Small scripts stand in for a server's commands.
#include "helper/game_host.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "helper/tests/server_folder.h"

namespace tessarin::helper {
namespace {

using namespace std::chrono_literals;

// Runs a command to its end, polling as the session does between requests.
ChildCommand::Ended run_to_end(ChildCommand& child) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    if (auto ended = child.poll()) return *ended;
    if (std::chrono::steady_clock::now() > give_up) return {false, "still running after 20 s", {}};
    std::this_thread::sleep_for(10ms);
  }
}

bool appears(const std::string& path, std::chrono::milliseconds within) {
  const auto give_up = std::chrono::steady_clock::now() + within;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Standard error is read while the command writes it, not only when a
// request comes: a command that says much is never held up by the helper.
TEST(HelperChildCommand, StandardErrorIsReadWhileNoRequestComes) {
  ServerFolder server;
  const std::string done = server.path("done");
  const std::string talkative = server.script("talkative",
                                              "head -c 4000000 /dev/zero | tr '\\0' 'x' >&2\n"
                                              "echo >&2\necho 'the last word' >&2\ntouch '" +
                                                  done + "'\nexit 4\n");
  auto child = ChildCommand::start({talkative}, 60s);
  ASSERT_TRUE(child) << child.error();
  EXPECT_TRUE(appears(done, 20s)) << "the command was left waiting on a full pipe";
  const auto ended = run_to_end(**child);
  EXPECT_FALSE(ended.success);
  EXPECT_EQ(ended.reason, "the last word");
}

TEST(HelperChildCommand, ControlCharactersInTheReasonAreShownAsEscapes) {
  ServerFolder server;
  const std::string noisy = server.script(
      "noisy",
      "printf 'map \\033[31mdunes\\033[0m missing\\a\\r\\n' >&2\nprintf 'bad \\302\\233 "
      "\\342\\200\\256 \\377 byte\\n' >&2\nexit 1\n");
  auto child = ChildCommand::start({noisy}, 60s);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(run_to_end(**child).reason, "bad \\u009b \\u202e \\xff byte");
  auto first = ChildCommand::start({server.script("first",
                                                  "printf 'map \\033[31mdunes\\033[0m "
                                                  "missing\\a\\n' >&2\nexit 1\n")},
                                   60s);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(run_to_end(**first).reason, "map \\x1b[31mdunes\\x1b[0m missing\\x07");
}

// What a command leaves running in its group is stopped when it exits, even
// with status 0, and named: the journal says what was stopped.
TEST(HelperChildCommand, WhatACommandLeavesRunningIsStoppedAndNamed) {
  ServerFolder server;
  const std::string leaves = server.script("leaves", "nohup sleep 300 >/dev/null 2>&1 &\nexit 0\n");
  auto child = ChildCommand::start({leaves}, 60s);
  ASSERT_TRUE(child) << child.error();
  const int group = (*child)->group();
  const auto ended = run_to_end(**child);
  EXPECT_TRUE(ended.success);
  ASSERT_EQ(ended.stopped.size(), 1u);
  EXPECT_TRUE(ended.stopped.front().starts_with("sleep (pid ")) << ended.stopped.front();
  // Nothing of the group is left.
  for (int tries = 0; tries < 200 && ::kill(-group, 0) == 0; ++tries)
    std::this_thread::sleep_for(10ms);
  EXPECT_NE(::kill(-group, 0), 0);

  auto clean = ChildCommand::start({server.script("clean", "exit 0\n")}, 60s);
  ASSERT_TRUE(clean);
  EXPECT_TRUE(run_to_end(**clean).stopped.empty());
}

}  // namespace
}  // namespace tessarin::helper
