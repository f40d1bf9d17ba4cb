// The rule settings, Team Deathmatch and common settings pages.
#include "helper/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/tests/session_walks.h"

namespace tessarin::helper {
namespace {

using nlohmann::json;

// A new session per case makes the presses start from the defaults. A hundred increases of the
// minutes end at 99 and twenty decreases at 2, so surplus presses at a limit neither wrap nor pass
// it.
TEST(SessionSettings, ValuesStayWithinTheCatalogLimits) {
  struct Case {
    const char* page;
    int row;
    const char* action;
    int presses;
    // JSON pointer into the draft. It need not start with the page name: row 2 of the common page
    // edits /briefing_minutes at the top level.
    const char* value;
    int expected;
  };
  const std::vector<Case> cases = {
      {"tdm", 0, "decrease", 20, "/tdm/minutes", 2},
      {"tdm", 0, "increase", 100, "/tdm/minutes", 99},
      {"tdm", 1, "decrease", 5, "/tdm/rounds", 1},
      {"tdm", 1, "increase", 30, "/tdm/rounds", 20},
      {"tdm", 2, "increase", 60, "/tdm/tickets", 99},
      {"tdm", 2, "decrease", 60, "/tdm/tickets", 1},
      {"common", 1, "increase", 3, "/common/max_characters", 16},
      {"common", 1, "decrease", 20, "/common/max_characters", 2},
      {"common", 2, "decrease", 5, "/briefing_minutes", 0},
      {"common", 2, "increase", 9, "/briefing_minutes", 5},
      {"common", 17, "increase", 12, "/common/team_kill_limit", 9},
      {"common", 17, "decrease", 12, "/common/team_kill_limit", 0},
      {"common", 18, "increase", 12, "/common/idle_minutes", 10},
  };
  for (const auto& c : cases) {
    SessionDriver d;
    to_settings(d);
    d.select(std::string(c.page) == "tdm" ? 1 : 0);
    d.send("confirm");
    ASSERT_EQ(d.page(), c.page);
    // The row travels with the action, so it need not be selected first.
    for (int i = 0; i < c.presses; ++i) d.send(c.action, {{"index", c.row}});
    EXPECT_EQ(d.draft()[json::json_pointer(c.value)], c.expected)
        << c.value << " after " << c.presses << " " << c.action;
  }
}

TEST(SessionSettings, ArrowsChangeTheSelectedValueAndSwitches) {
  SessionDriver d;
  to_settings(d);
  d.select(1);
  d.send("confirm");
  // The page opens on row 0: two rights bring the minutes to 12, then down moves to the rounds,
  // which left lowers to 2.
  d.send_all({"right", "right", "down", "left"});
  EXPECT_EQ(d.draft()["tdm"]["minutes"], 12);
  EXPECT_EQ(d.draft()["tdm"]["rounds"], 2);

  d.send("back");
  d.select(0);
  d.send("confirm");
  d.select(4);
  d.send("right");
  EXPECT_EQ(d.draft()["common"]["friendly_fire"], true);
  d.send("right");
  EXPECT_EQ(d.draft()["common"]["friendly_fire"], true) << "Enable is the last choice";
  d.send("confirm");
  EXPECT_EQ(d.draft()["common"]["friendly_fire"], false) << "confirm flips a switch";
}

TEST(SessionSettings, CommonPageScrollsNineRowsAtATime) {
  SessionDriver d;
  to_common(d);
  EXPECT_EQ(d.selected(), 1) << "row 0 cannot be chosen";
  d.send("scroll", {{"index", 50}});
  // The scroll value is the first row shown. With nine rows in view, 12 is the furthest position
  // and shows rows 12 to 20, so 50 is cut back to it.
  EXPECT_EQ(d.menu()["scroll"], 12);
  EXPECT_EQ(d.selected(), 12) << "the selection follows into view";
  d.send("scroll", {{"index", -3}});
  EXPECT_EQ(d.menu()["scroll"], 0);
  EXPECT_EQ(d.selected(), 5) << "the last row that can be chosen in view";
  // From row 5 the six steps land on 9, 10, 11, 12, 17 and 18. Showing row 18 last of nine puts
  // row 10 first.
  for (int i = 0; i < 6; ++i) d.send("down");
  EXPECT_EQ(d.selected(), 18) << "rows 6 to 8 and 13 to 16 are skipped";
  EXPECT_EQ(d.menu()["scroll"], 10) << "the selected row is the last one shown";
}

}  // namespace
}  // namespace tessarin::helper
