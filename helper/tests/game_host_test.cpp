// The configuration file and the game host the helper hands settings to:
// small scripts stand in for a server's apply and status commands.
#include "helper/game_host.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/config.h"
#include "helper/tests/session_driver.h"

namespace tessarin::helper {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* applying = "Applying the settings to the game host…";

TEST(HelperConfig, ReadsKeysAndNamesTheLineOfAFault) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases = {
      {"empty file: the defaults", "", ""},
      {"comments and blank lines", "# the helper\n\n   # indented\n", ""},
      {"every key", R"(store_folder = /srv/game/state
audit_log = /var/log/tessarin/audit.log
apply_command = /usr/bin/systemctl reload "game server.service"
status_command = /usr/bin/systemctl is-active --quiet game
apply_time_limit = 90
)",
       ""},
      {"no equals sign", "\nstore_folder /srv\n", "conf line 2: expected key = value"},
      {"unknown key", "# x\nstore = /srv\n", "conf line 2, store: unknown key"},
      {"a key twice", "audit_log = off\naudit_log = /a\n",
       "conf line 2, audit_log: the key is already set above"},
      {"relative store folder", "store_folder = state\n",
       "conf line 1, store_folder: an absolute folder is needed"},
      {"relative audit log", "audit_log = audit.log\n",
       "conf line 1, audit_log: an absolute file name, or off, is needed"},
      {"open quote", "apply_command = /bin/apply 'game\n",
       "conf line 1, apply_command: a single quote is not closed"},
      {"limit of 0", "apply_time_limit = 0\n",
       "conf line 1, apply_time_limit: a number of seconds from 1 to 3600 is needed"},
      {"limit not a number", "apply_time_limit = 60s\n",
       "conf line 1, apply_time_limit: a number of seconds from 1 to 3600 is needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = parse_config(c.text, "conf");
    if (c.error.empty()) {
      EXPECT_TRUE(config) << config.error();
    } else {
      EXPECT_EQ(config ? "<read>" : config.error(), c.error);
    }
  }

  auto defaults = parse_config("", "conf");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->store_folder, "/var/lib/tessarin/");
  EXPECT_EQ(defaults->apply_time_limit_s, 60);
  EXPECT_TRUE(defaults->apply_command.empty());

  auto every = parse_config(cases[2].text, "conf");
  ASSERT_TRUE(every);
  EXPECT_EQ(every->store_folder, "/srv/game/state");
  EXPECT_EQ(every->audit_log, "/var/log/tessarin/audit.log");
  EXPECT_EQ(every->apply_command,
            (std::vector<std::string>{"/usr/bin/systemctl", "reload", "game server.service"}));
  EXPECT_EQ(every->apply_time_limit_s, 90);
}

TEST(HelperConfig, CommandLinesAreSplitWithoutAShell) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"/bin/apply", {"/bin/apply"}},
      {"  /bin/apply \t a  b ", {"/bin/apply", "a", "b"}},
      {"/bin/apply 'two words' \"and \\\"three\\\"\"",
       {"/bin/apply", "two words", "and \"three\""}},
      {"/bin/apply a'b c'd", {"/bin/apply", "ab cd"}},
      {"/bin/apply $HOME `id` ; rm *", {"/bin/apply", "$HOME", "`id`", ";", "rm", "*"}},
      {"/bin/apply ''", {"/bin/apply", ""}},
  };
  for (const auto& [line, words] : cases) {
    auto split = split_command(line);
    ASSERT_TRUE(split) << line;
    EXPECT_EQ(*split, words) << line;
  }
  EXPECT_FALSE(split_command("/bin/apply \"open"));
}

// A folder with the store and small scripts standing in for a server's
// commands.
class ServerFolder {
 public:
  std::string script(const std::string& name, const std::string& body) const {
    const std::string path = folder_.path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0700);
    return path;
  }
  std::string path(const std::string& name) const { return folder_.path() + "/" + name; }
  SettingsStore store() const { return SettingsStore(path("settings.json"), path("draft.json")); }

 private:
  ScratchFolder folder_;
};

// Polls, as the program does, until the host has answered (or 10 s passed).
void wait_for_host(SessionDriver& d) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (d.poll()["menu"].value("notice", "") == applying &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(20ms);
  }
}

TEST(HelperGameHost, TheApplyCommandDecidesWhatIsApplied) {
  ServerFolder server;
  const std::string took = server.path("took");
  struct Case {
    const char* name;
    std::string body;  // empty: a command that does not exist
    bool applied;
    std::string notice;  // after the host answered
  };
  const std::vector<Case> cases = {
      {"success, given the saved settings file",
       "grep -q '\"revision\": *2' \"$1\" && echo \"$1\" > '" + took + "'\n", true, ""},
      {"failure: the last line of standard error",
       "echo starting >&2\necho 'The map pack \"dunes\" is missing' >&2\necho >&2\nexit 3\n", false,
       "The game host did not take revision 2: The map pack \"dunes\" is missing"},
      {"failure without a word", "exit 4\n", false,
       "The game host did not take revision 2: {apply} ended with exit status 4"},
      {"killed", "kill -TERM $$\n", false,
       "The game host did not take revision 2: {apply} was ended by signal 15"},
      {"a command that does not exist", "", false,
       "The game host did not take revision 2: Cannot run {apply}: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command =
        c.body.empty() ? server.path("no-such-apply") : server.script("apply", c.body);
    // A fresh store: no settings, no record of what the host runs.
    std::filesystem::remove(server.path("settings.json"));
    std::filesystem::remove(server.path("settings.json.host-revision"));
    SessionDriver d(server.store(),
                    std::make_shared<CommandGameHost>(std::vector<std::string>{command},
                                                      std::vector<std::string>{}, 10s));
    d.apply_from_room();
    EXPECT_EQ(d.menu()["base_revision"], 2);
    wait_for_host(d);
    std::string notice = c.notice;
    if (auto at = notice.find("{apply}"); at != std::string::npos) notice.replace(at, 7, command);
    EXPECT_EQ(d.menu().value("notice", ""), notice);
    EXPECT_EQ(d.reply()["host"]["applied_revision"], c.applied ? 2 : 1);
    EXPECT_EQ((*server.store().load())->revision, 2u) << "saved either way";
  }
  std::ifstream given(took);
  std::string line;
  std::getline(given, line);
  EXPECT_EQ(line, server.path("settings.json"));
}

// The helper answers events while a command runs; the command here runs
// until the test lets it end, so the events need no time of their own.
TEST(HelperGameHost, EventsAreServedWhileAnApplyRuns) {
  ServerFolder server;
  const std::string release = server.path("release");
  const std::string command =
      server.script("apply", "while [ ! -e '" + release + "' ]; do sleep 0.02; done\n");
  SessionDriver d(server.store(), std::make_shared<CommandGameHost>(
                                      std::vector<std::string>{command}, std::vector<std::string>{},
                                      std::chrono::seconds(60)));
  d.apply_from_room();
  EXPECT_EQ(d.menu()["notice"], applying) << "the reply does not wait for the command";
  d.send("back");
  EXPECT_EQ(d.page(), "rotation") << "events are served while it runs";
  d.select(15);
  d.send("confirm");
  d.select(2);
  d.send("confirm");
  EXPECT_EQ(d.error(),
            "The game host is still taking the last settings: Apply again when it is done");
  std::ofstream{release};
  wait_for_host(d);
  EXPECT_EQ(d.reply()["host"]["applied_revision"], 2);
}

// A command that hangs is stopped at the time limit with everything it
// started.
TEST(HelperGameHost, AHangingApplyIsStoppedAtTheTimeLimit) {
  ServerFolder server;
  const std::string child = server.path("child");
  const std::string command =
      server.script("apply", "sleep 30 &\necho $! > '" + child + "'\nwait\n");
  SessionDriver d(server.store(), std::make_shared<CommandGameHost>(
                                      std::vector<std::string>{command}, std::vector<std::string>{},
                                      std::chrono::seconds(1)));
  d.apply_from_room();
  wait_for_host(d);
  EXPECT_EQ(d.menu().value("notice", ""), "The game host did not take revision 2: " + command +
                                              " did not finish within 1 s and was stopped");
  EXPECT_EQ(d.reply()["host"]["applied_revision"], 1);

  std::ifstream pid_file(child);
  pid_t pid = 0;
  ASSERT_TRUE(pid_file >> pid);
  // The killed sleep is reaped by init soon after; until then it is a zombie.
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  auto alive = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    return stat >> skip >> skip >> state && state != "Z";
  };
  while (alive() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(alive()) << "the command's own children are ended too";
}

TEST(HelperGameHost, WithoutAGameHostApplyOnlySaves) {
  ServerFolder server;
  SessionDriver d(server.store());
  d.apply_from_room();
  // Nothing claims that a game runs revision 2, and the notice is drawn: the
  // document shows a notice while the applied revision differs from the base.
  EXPECT_EQ(d.reply()["host"]["applied_revision"], "none");
  EXPECT_EQ(d.menu()["base_revision"], 2);
  for (int second = 0; second < 3; ++second) {
    EXPECT_EQ(d.menu()["notice"],
              "Settings saved as revision 2; no game host is configured, so no game was changed");
    d.clock().advance(1000);
    d.poll();
  }
  EXPECT_EQ((*server.store().load())->revision, 2u);
}

TEST(HelperGameHost, TheStatusCommandSaysWhetherTheGameRuns) {
  ServerFolder server;
  const std::string apply_command = server.script("apply", "exit 0\n");
  for (const auto& [status, running] : {std::pair{0, true}, std::pair{1, false}}) {
    const std::string command = server.script("status", "exit " + std::to_string(status) + "\n");
    SessionDriver d(server.store(),
                    std::make_shared<CommandGameHost>(std::vector<std::string>{apply_command},
                                                      std::vector<std::string>{command}, 10s));
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (d.poll()["host"]["running"] != running && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(d.reply()["host"]["running"], running) << "status exits with " << status;
  }
}

}  // namespace
}  // namespace tessarin::helper
