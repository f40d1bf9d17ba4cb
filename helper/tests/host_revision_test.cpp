// Which revision the game host runs, across restarts of the helper and
// between helpers on one store: real gui-session processes, a real store and
// an apply script standing in for the server's.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/tests/helper_process.h"
#include "helper/tests/session_fixture.h"
#include "helper/tests/store_server.h"

namespace tessarin::helper {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string not_running(int stored, int running) {
  return "Revision " + std::to_string(stored) + " is stored, but the game host runs revision " +
         std::to_string(running) + ": Apply to hand the stored settings over again";
}

TEST(HelperHostRevision, AFailedApplyStaysUnappliedAcrossARestartUntilAnApplySucceeds) {
  Server server;
  server.host_fails(true);
  {
    Operator first(server);
    first.apply();
    EXPECT_EQ(first.notice(), std::string("The game host did not take revision 2: ") + refusal);
    EXPECT_EQ(first.applied(), 1);
    first.end();
  }
  {
    Operator restarted(server);
    EXPECT_EQ(restarted.applied(), 1) << "the host never took revision 2";
    EXPECT_EQ(restarted.base(), 2);
    EXPECT_EQ(restarted.notice(), not_running(2, 1));
    restarted.end();
  }
  server.host_fails(false);
  {
    Operator again(server);
    EXPECT_EQ(again.notice(), not_running(2, 1)) << "said at every start until an Apply succeeds";
    again.apply();
    EXPECT_EQ(again.applied(), 3);
    EXPECT_EQ(again.notice(), "");
    again.end();
  }
  Operator last(server);
  EXPECT_EQ(last.applied(), 3);
  EXPECT_EQ(last.base(), 3);
  EXPECT_EQ(last.notice(), "");
}

// What the store holds beside the settings when a helper starts.
TEST(HelperHostRevision, TheStoredRecordDecidesWhatIsShownAsRunning) {
  struct Case {
    const char* name;
    std::string record;  // empty: none, as in a store from before the record
    json applied;
    std::string notice;  // {record} stands for the record's path
  };
  const std::vector<Case> cases = {
      {"a store from before the record: what its file holds runs", "", 5, ""},
      {"the host runs an older revision", R"({"format":1,"revision":4})", 4, not_running(5, 4)},
      {"the host runs the stored revision", R"({"format":1,"revision":5})", 5, ""},
      {"an unreadable record claims nothing", "{\"revision\":", "unknown",
       "Revision 5 is stored, but which revision the game host runs is not known (The record of "
       "the game host's revision {record} is not valid: not a JSON object): Apply to hand the "
       "stored settings over again"},
      {"a record without a revision", R"({"format":1})", "unknown",
       "Revision 5 is stored, but which revision the game host runs is not known (The record of "
       "the game host's revision {record} is not valid: no revision): Apply to hand the stored "
       "settings over again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server;
    ASSERT_TRUE(
        SettingsStore(server.path("settings.json")).save(default_draft(), default_rotation(), 5));
    if (!c.record.empty()) std::ofstream(server.record()) << c.record;
    std::string notice = c.notice;
    if (auto at = notice.find("{record}"); at != std::string::npos) {
      notice.replace(at, 8, server.record());
    }
    Operator started(server);
    EXPECT_EQ(started.applied(), c.applied);
    EXPECT_EQ(started.base(), 5);
    EXPECT_EQ(started.notice(), notice);

    // A failed Apply changes none of it; the next start still tells the truth.
    server.host_fails(true);
    started.apply();
    EXPECT_EQ(started.applied(), c.applied);
    started.end();
    Operator restarted(server);
    EXPECT_EQ(restarted.applied(), c.applied);
    EXPECT_EQ(restarted.base(), 6);
    if (c.applied.is_string()) {
      EXPECT_NE(restarted.notice(), "");
    } else {
      EXPECT_EQ(restarted.notice(), not_running(6, c.applied.get<int>()));
    }

    // A good Apply settles it.
    server.host_fails(false);
    restarted.apply();
    EXPECT_EQ(restarted.applied(), 7);
    EXPECT_EQ(restarted.notice(), "");
    restarted.end();
  }
}

// Another operator's helper on the same store shows what that operator's
// game host took, not what was merely stored.
TEST(HelperHostRevision, AnotherHelpersFailedApplyIsNotShownAsApplied) {
  Server server;
  Operator watching(server);
  Operator applying_one(server);
  server.host_fails(true);
  applying_one.apply();
  ASSERT_EQ(applying_one.applied(), 1);

  watching.poll();
  EXPECT_EQ(watching.applied(), 1);
  EXPECT_EQ(watching.base(), 2) << "untouched settings follow the store";
  EXPECT_EQ(watching.notice(), not_running(2, 1));

  server.host_fails(false);
  applying_one.apply();
  ASSERT_EQ(applying_one.applied(), 3);
  watching.poll();
  EXPECT_EQ(watching.applied(), 3);
  EXPECT_EQ(watching.base(), 3);
  EXPECT_EQ(watching.notice(), "");
}

}  // namespace
}  // namespace tessarin::helper
