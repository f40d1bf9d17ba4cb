// The store under faults: a damaged settings file, two helpers applying at
// once, a helper ended during an Apply, a store that cannot be written and
// what killed helpers leave. Real gui-session processes on one store, with
// an apply command that pauses on a marker where the order matters.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helper/settings_store.h"
#include "helper/tests/store_server.h"

namespace tessarin::helper {
namespace {

using nlohmann::json;

constexpr const char* unreadable =
    "The stored settings cannot be read, so the defaults are shown: they are not what the game "
    "host runs";

std::string not_taken(int revision) {
  return "The game host did not take revision " + std::to_string(revision) + ": " + refusal;
}

// Applied revision 5 was seen by one record; then the settings file was
// damaged. The next revision is 6 whichever record saw 5, so a failed Apply
// can never look like the one the host took.
TEST(HelperStoreFaults, ADamagedStoreContinuesAfterTheHighestRevisionSeen) {
  struct Case {
    const char* name;
    std::string settings;    // the damaged file; empty: none at all
    std::string file, text;  // the record that saw revision 5
    json applied;            // what the host is known to run
    const char* notice = unreadable;
  };
  const std::vector<Case> cases = {
      {"the host's record", "not json", "settings.json.host-revision",
       R"({"format":1,"revision":5})", 5},
      {"the audit log", "not json", "audit.log",
       R"({"time":"2026-03-07T10:05:00Z","outcome":"applied","login":"ana","revision_before":4,)"
       R"("revision_after":5,"changes":[]})"
       "\n",
       "unknown"},
      {"a copy moved aside earlier", "not json", "settings.json.unreadable-20260307T100500Z",
       R"({"format":1,"revision":5,"settings":{"name":)", "unknown"},
      {"the damaged file itself", R"({"format":1,"revision":5,"settings":{"na)", "", "", "unknown"},
      {"no settings file, the host's record", "", "settings.json.host-revision",
       R"({"format":1,"revision":5})", 5,
       "The settings file is missing, so the defaults are shown: they are not what the game host "
       "runs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server;
    if (!c.settings.empty()) std::ofstream(server.settings()) << c.settings;
    if (!c.file.empty()) std::ofstream(server.path(c.file)) << c.text;
    server.host_fails(true);
    {
      Operator first(server);
      EXPECT_EQ(first.notice(), c.notice);
      EXPECT_EQ(first.base(), 0) << "the defaults are no applied revision";
      first.apply();
      EXPECT_EQ(first.notice(), not_taken(6));
      EXPECT_EQ(first.applied(), c.applied);
      EXPECT_EQ(first.base(), 6);
      first.end();
    }
    Operator restarted(server);
    EXPECT_EQ(restarted.base(), 6);
    EXPECT_EQ(restarted.applied(), c.applied) << "the host never took revision 6";
    EXPECT_NE(restarted.notice(), "") << "a refused revision is never shown as running";
    server.host_fails(false);
    restarted.apply();
    EXPECT_EQ(restarted.applied(), 7);
    EXPECT_EQ(restarted.notice(), "");
  }
}

// A slow Apply of revision 2 is under way when a second operator applies:
// the second is refused, with a notice, and saves nothing; once the first
// has ended it goes through. The host's record ends with what it took last.
TEST(HelperStoreFaults, ApplyCommandsOfTwoHelpersRunOneAtATime) {
  Server server;
  Operator slow(server);
  Operator fast(server);
  server.hold(2);
  slow.apply(false);
  ASSERT_NE(server.started(2), 0) << "the first apply command did not start";

  fast.apply();
  EXPECT_EQ(fast.notice(),
            "Not applied: the game host is still taking another operator's settings. Your changes "
            "are kept; Apply again when it is done");
  EXPECT_EQ((*SettingsStore(server.settings()).load())->revision, 2u) << "nothing was saved";
  EXPECT_EQ(server.text("took"), "");

  server.release(2);
  slow.settle();
  EXPECT_EQ(slow.applied(), 2);
  fast.apply();
  EXPECT_EQ(fast.applied(), 3);
  EXPECT_EQ(fast.notice(), "");
  EXPECT_EQ(server.text("took"), "2\n3\n");
  slow.poll();
  EXPECT_EQ(slow.applied(), 3) << "every operator is told what the host took last";
  const auto audit = server.audit();
  ASSERT_EQ(audit.size(), 3u);
  EXPECT_EQ(audit[0]["outcome"], "refused");
  EXPECT_EQ(audit[1]["outcome"], "applied");
  EXPECT_EQ(audit[1]["revision_after"], 2);
  EXPECT_EQ(audit[2]["revision_after"], 3);
}

// SIGTERM or SIGHUP while the apply command runs: the helper waits for it
// (stopping its group at the time limit) and writes the audit line.
TEST(HelperStoreFaults, ASignalledHelperFinishesTheApplyFirst) {
  struct Case {
    const char* name;
    int signal;
    bool released;  // false: the command never ends by itself
    std::string outcome, reason;
  };
  const std::vector<Case> cases = {
      {"SIGTERM, the command then ends", SIGTERM, true, "applied", ""},
      {"SIGHUP, the command hangs", SIGHUP, false, "failed",
       " did not finish within 1 s and was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server("apply_time_limit = 1\n");
    server.hold(2);
    Operator ended(server);
    ended.apply(false);
    const int command = server.started(2);
    ASSERT_NE(command, 0);
    ASSERT_EQ(::kill(ended.process().pid(), c.signal), 0);
    if (c.released) server.release(2);
    EXPECT_EQ(ended.process().wait(), 0);
    const auto audit = server.audit();
    ASSERT_EQ(audit.size(), 1u) << "one audit line for the Apply";
    EXPECT_EQ(audit[0]["outcome"], c.outcome);
    EXPECT_EQ(audit[0].value("reason", ""),
              c.reason.empty() ? "" : server.path("apply") + c.reason);
    EXPECT_NE(::kill(command, 0), 0) << "the apply command runs on unsupervised";
    EXPECT_FALSE(std::filesystem::exists(server.settings() + ".applying"));
  }
}

// SIGKILL while the apply command runs: the next helper on the store finds
// the Apply that was under way and says its outcome is unknown.
TEST(HelperStoreFaults, AfterAKilledApplyTheNextHelperSaysItsOutcomeIsUnknown) {
  Server server;
  server.hold(2);
  {
    Operator killed(server);
    killed.apply(false);
    ASSERT_NE(server.started(2), 0);
    ASSERT_EQ(::kill(killed.process().pid(), SIGKILL), 0);
    killed.process().wait();
  }
  server.release(2);
  Operator next(server);
  EXPECT_EQ(next.applied(), "unknown");
  EXPECT_EQ(next.base(), 2);
  const std::string notice = next.notice();
  EXPECT_TRUE(
      notice.starts_with("Revision 2 is stored, but which revision the game host runs is "
                         "not known (the helper applying revision 2, process "))
      << notice;
  auto audit = server.audit();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["outcome"], "unknown");
  EXPECT_EQ(audit[0]["revision_after"], 2);

  Operator another(server);
  EXPECT_EQ(another.applied(), "unknown") << "said to every operator";
  EXPECT_EQ(server.audit().size(), 1u) << "and written down once";
  another.apply();
  EXPECT_EQ(another.applied(), 3);
  EXPECT_EQ(another.notice(), "");
}

// A store that cannot be written at all: the Apply's own reason is the error
// and the notice says that it failed, not the draft's error.
TEST(HelperStoreFaults, AnApplyThatCannotSaveSaysWhyFirst) {
  Server server;
  std::ofstream(server.path("in-the-way")) << "a file where the store folder should be\n";
  server.place_settings(server.path("in-the-way/settings.json"));
  Operator stuck(server);
  stuck.send({{"action", "select"}, {"index", 2}});
  stuck.send({{"action", "right"}});  // a stance change, which cannot be kept
  EXPECT_NE(stuck.error().find("Cannot keep the unapplied changes"), std::string::npos);
  stuck.apply();
  const std::string expected = "Cannot create " + server.path("in-the-way") + ": Not a directory";
  EXPECT_EQ(stuck.error(), expected);
  EXPECT_EQ(stuck.notice(), "Not applied: " + expected);
}

// A process id no running process has: one that was started and has ended.
pid_t ended_process() {
  pid_t pid = 0;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, nullptr) != 0) return 0;
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Temporary files of killed helpers hold the password: the next Apply
// removes them, whatever process id they carry, and leaves a living one's.
TEST(HelperStoreFaults, TemporaryFilesOfKilledHelpersAreRemoved) {
  Server server;
  const pid_t dead = ended_process();
  ASSERT_GT(dead, 0);
  const std::string gone = std::to_string(dead);
  const std::vector<std::string> stale = {"settings.json.new-" + gone,
                                          "settings.json.host-revision.new-" + gone,
                                          "draft-ana.json.new-" + gone};
  const std::string living = "settings.json.new-" + std::to_string(::getpid());
  for (const auto& name : stale) std::ofstream(server.path(name)) << R"({"password":"x"})";
  std::ofstream(server.path(living)) << "being written";
  std::ofstream(server.path("notes.new-" + gone)) << "not the store's";

  Operator applying(server);
  applying.apply();
  EXPECT_EQ(applying.applied(), 2);
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(server.path(name))) << name;
  EXPECT_TRUE(std::filesystem::exists(server.path(living)));
  EXPECT_TRUE(std::filesystem::exists(server.path("notes.new-" + gone)));
}

}  // namespace
}  // namespace tessarin::helper
