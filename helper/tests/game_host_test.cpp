// The configuration file and the game host the helper hands settings to:
// small scripts stand in for a server's apply and status commands.
#include "helper/game_host.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/config.h"
#include "helper/tests/server_folder.h"
#include "helper/tests/session_driver.h"

namespace tessarin::helper {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Shown while the apply command runs. wait_for_host compares against this exact text, so if it
// differed from the helper's wording the wait would end at once and the tests would look too
// early.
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
ui_bundle = /var/lib/tessarin/ui-bundle.json
native_feed = https://releases.example.org/{{target}}/latest.json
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
      {"relative bundle", "ui_bundle = ui-bundle.json\n",
       "conf line 1, ui_bundle: an absolute file name is needed"},
      {"plain feed", "native_feed = http://releases.example.org/latest.json\n",
       "conf line 1, native_feed: an https:// address without user name or password is needed"},
      {"feed with a login", "native_feed = https://ops:secret@releases.example.org/latest.json\n",
       "conf line 1, native_feed: an https:// address without user name or password is needed"},
      {"feed of a host alone", "native_feed = https://\n",
       "conf line 1, native_feed: an https:// address without user name or password is needed"},
      {"limit not a number", "apply_time_limit = 60s\n",
       "conf line 1, apply_time_limit: a number of seconds from 1 to 3600 is needed"},
      {"a comment after a folder", "store_folder = /srv/game # the game's\n",
       "conf line 1, store_folder: \"# the game's\" follows the value; a comment must be on a "
       "line of its own"},
      {"a comment after a command", "\napply_command = /bin/apply --fast\t# quick\n",
       "conf line 2, apply_command: \"# quick\" follows the value; a comment must be on a line "
       "of its own (quote a # that belongs to the command)"},
      {"a value that is only a comment", "audit_log = # later\n",
       "conf line 1, audit_log: \"# later\" follows the value; a comment must be on a line of "
       "its own"},
      {"a # inside a word or in quotes belongs to it",
       "store_folder = /srv/game#2\napply_command = /bin/apply '# not a comment' \"#2\"\n", ""},
      {"a byte-order mark", "\xEF\xBB\xBFstore_folder = /srv\n",
       "conf line 1: the file begins with a byte-order mark (the bytes EF BB BF), which the "
       "helper does not skip: save the file as UTF-8 without one"},
      {"a NUL byte cuts nothing short silently",
       std::string("# x\nstore_folder = /srv/ga\0me\n", 30),
       "conf line 2: a NUL byte at column 23; a configuration line holds text only"},
      {"an escape character", "audit_log = /var/log/\x1b[2Ja\n",
       "conf line 1: the control character 0x1B at column 22; a configuration line holds text "
       "only"},
      {"an invisible character in a key",
       "store\xC2\xA0"
       "folder = /srv\n",
       "conf line 1: \"store\xC2\xA0"
       "folder\" is not a key (U+00A0 at column 6; keys are "
       "lower-case letters, digits and _)"},
      {"line endings of another system", "store_folder = /srv\r\naudit_log = off\r\n", ""},
      {"every fault is counted", "a = 1\nb = 2\n",
       "conf line 1, a: unknown key (and 1 more: gui-session --check-config lists them)"},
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

  const auto text_of = [&](std::string_view name) {
    return std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.name == name; })
        ->text;
  };
  auto every = parse_config(text_of("every key"), "conf");
  ASSERT_TRUE(every);
  EXPECT_EQ(every->store_folder, "/srv/game/state");
  EXPECT_EQ(every->audit_log, "/var/log/tessarin/audit.log");
  EXPECT_EQ(every->apply_command,
            (std::vector<std::string>{"/usr/bin/systemctl", "reload", "game server.service"}));
  EXPECT_EQ(every->apply_time_limit_s, 90);
  EXPECT_EQ(every->ui_bundle, "/var/lib/tessarin/ui-bundle.json");
  EXPECT_EQ(every->native_feed, "https://releases.example.org/{{target}}/latest.json");

  auto quoted = parse_config(text_of("a # inside a word or in quotes belongs to it"), "conf");
  ASSERT_TRUE(quoted) << quoted.error();
  EXPECT_EQ(quoted->store_folder, "/srv/game#2");
  EXPECT_EQ(quoted->apply_command,
            (std::vector<std::string>{"/bin/apply", "# not a comment", "#2"}));
  EXPECT_EQ(parse_config(text_of("line endings of another system"), "conf")->store_folder, "/srv");
}

TEST(HelperConfig, CommandLinesAreSplitWithoutAShell) {
  // Quotes may start inside a word, so a'b c'd is the single word "ab cd", and '' gives an empty
  // word instead of none. Within double quotes a backslash keeps a quote mark. Variables,
  // backquotes, semicolons and stars stay ordinary characters, since no shell reads the line.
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
    // Must stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(split) << line;
    EXPECT_EQ(*split, words) << line;
  }
  EXPECT_FALSE(split_command("/bin/apply \"open"));
}

// Polls, as the program does, until the host has answered (or 10 s passed).
void wait_for_host(SessionDriver& d) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // A missing notice counts as an answer, since success leaves none. Running out of time is not
  // reported here; the caller's checks then fail on the notice still showing.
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
    // {apply} stands for the command's path, which is known only once the scratch folder exists.
    std::string notice;  // after the host answered
  };
  // The first script succeeds only if the file named by its first argument already holds revision
  // 2, which proves that saving comes before the command. The second ends its output with an empty
  // line, so the message must come from the last line that has text. In the fourth the shell sends
  // itself SIGTERM, signal 15, and so ends without an exit status.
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
    // No script is ever written under the second name, so starting it fails with the system's own
    // error text.
    const std::string command =
        c.body.empty() ? server.path("no-such-apply") : server.script("apply", c.body);
    // A fresh store: no settings, no record of what the host runs.
    std::filesystem::remove(server.path("settings.json"));
    // The successful case comes first; a record left by it could make the later failures start
    // from revision 2, where they expect the host to be still at 1.
    std::filesystem::remove(server.path("settings.json.host-revision"));
    SessionDriver d(server.store(),
                    std::make_shared<CommandGameHost>(std::vector<std::string>{command},
                                                      std::vector<std::string>{}, 10s));
    d.apply_from_room();
    // Checked before waiting: the new revision is saved and becomes the base without the host's
    // answer.
    EXPECT_EQ(d.menu()["base_revision"], 2);
    wait_for_host(d);
    std::string notice = c.notice;
    // Replaces the seven characters of {apply}; a notice without them is compared as it stands.
    if (auto at = notice.find("{apply}"); at != std::string::npos) notice.replace(at, 7, command);
    EXPECT_EQ(d.menu().value("notice", ""), notice);
    // A failed apply leaves the host at the revision it ran before, 1, even though 2 is already
    // saved.
    EXPECT_EQ(d.reply()["host"]["applied_revision"], c.applied ? 2 : 1);
    EXPECT_EQ((*server.store().load())->revision, 2u) << "saved either way";
  }
  // Only the successful script writes this file, and what it writes is its first argument: the
  // path of the saved settings.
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
  // The notice must still be there after one and two seconds on the driver's clock, so it may not
  // expire like a passing message. The clock is advanced by hand, which keeps the test from really
  // waiting.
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
  // Both outcomes are tried, so a fixed value for running could not pass: exit status 0 means the
  // game runs, 1 means it does not.
  for (const auto& [status, running] : {std::pair{0, true}, std::pair{1, false}}) {
    const std::string command = server.script("status", "exit " + std::to_string(status) + "\n");
    SessionDriver d(server.store(),
                    std::make_shared<CommandGameHost>(std::vector<std::string>{apply_command},
                                                      std::vector<std::string>{command}, 10s));
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // The answer arrives some polls after the start, so the loop waits for the expected value and
    // leaves it to the check below to report one that never came.
    while (d.poll()["host"]["running"] != running && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(d.reply()["host"]["running"], running) << "status exits with " << status;
  }
}

}  // namespace
}  // namespace tessarin::helper

namespace tessarin::helper {
namespace {

// gui-session --check-config [FILE]: each problem with its line, then what
// the file names, checked as the account that runs it.
TEST(HelperCheckConfig, SaysEveryProblemAndChecksWhatTheFileNames) {
  ServerFolder server;
  const std::string apply = server.script("apply", "exit 0\n");
  const std::string store = server.path("store");
  ::mkdir(store.c_str(), 0700);
  const std::string not_executable = server.path("plain");
  std::ofstream(not_executable) << "exit 0\n";
  const std::string a_file = server.path("a-file");
  std::ofstream(a_file) << "\n";
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::vector<std::string> said;  // {conf} stands for the file's path
    std::string unsaid = {};
  };
  const std::vector<Case> cases = {
      {"a good file",
       "store_folder = " + store + "\napply_command = " + apply + " --now\n" +
           "status_command = true\n",
       0,
       {"ok: store_folder " + store,
        "ok: audit_log " + store + "/audit.log (begun at the first Apply)",
        "ok: apply_command " + apply, "{conf}: no problem found"}},
      {"a store folder still to be made",
       "store_folder = " + store + "/game/state\n",
       0,
       {"ok: store_folder " + store + "/game/state does not exist yet; the first save makes it",
        "ok: no apply_command: Apply only saves the settings"}},
      {"every line fault, each with its line",
       "\xEF\xBB\xBFstore_folder = " + store + "\naudit_log = off # none\nstatus = x\n",
       1,
       {"{conf} line 1: the file begins with a byte-order mark",
        "{conf} line 2, audit_log: \"# none\" follows the value",
        "{conf} line 3, status: unknown key", "{conf}: 3 problems"}},
      {"a folder given on a faulty line is not checked as the default one",
       "store_folder = " + store + " # the game's\n", 1, {"{conf}: 1 problem"},
       "store_folder /var/lib/tessarin"},
      {"a store folder that is a file",
       "store_folder = " + a_file + "\n",
       1,
       {"store_folder: " + a_file + " is not a folder"}},
      {"a store folder open to others",
       "store_folder = " + server.path("open") + "\n",
       1,
       {"store_folder: " + server.path("open") +
        " is open to other accounts (mode 0755) and holds "
        "the game password: chmod 700 " +
        server.path("open")}},
      {"an apply command that does not exist",
       "store_folder = " + store + "\napply_command = " + server.path("gone") + "\n",
       1,
       {"apply_command: " + server.path("gone") + " does not exist"}},
      {"an apply command that cannot run",
       "store_folder = " + store + "\napply_command = " + not_executable + "\n",
       1,
       {"apply_command: " + not_executable + " is not executable by this account"}},
      {"a status command not on the search path",
       "store_folder = " + store + "\napply_command = " + apply +
           "\nstatus_command = no-such-program-here\n",
       1,
       {"status_command: no-such-program-here is not on the search path"}},
      {"an audit log in a folder that is missing",
       "store_folder = " + store + "\naudit_log = " + server.path("logs/audit.log") + "\n",
       1,
       {"audit_log: this account (uid"}},
      {"a UI bundle that is there",
       "store_folder = " + store + "\nui_bundle = " + a_file + "\n", 0,
       {"ok: ui_bundle " + a_file}},
      {"a UI bundle that is missing",
       "store_folder = " + store + "\nui_bundle = " + server.path("ui-bundle.json") + "\n", 1,
       {"ui_bundle: " + server.path("ui-bundle.json") + " does not exist"}},
  };
  ::mkdir(server.path("open").c_str(), 0755);
  ::chmod(server.path("open").c_str(), 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string conf = server.path("gui-session.conf");
    std::ofstream(conf, std::ios::trunc) << c.text;
    const std::string run = std::string(GUI_SESSION_PATH) + " --check-config '" + conf + "' 2>&1";
    std::string out;
    FILE* pipe = ::popen(run.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << out;
    for (std::string said : c.said) {
      if (const auto at = said.find("{conf}"); at != std::string::npos) said.replace(at, 6, conf);
      EXPECT_NE(out.find(said), std::string::npos) << "missing: " << said << "\nin:\n" << out;
    }
    if (!c.unsaid.empty()) {
      EXPECT_EQ(out.find(c.unsaid), std::string::npos) << "a line with a problem is not checked";
    }
  }
}

}  // namespace
}  // namespace tessarin::helper
