#include "helper/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/tests/session_driver.h"

namespace tessarin::helper {
namespace {

using nlohmann::json;

void to_rotation(SessionDriver& d) {
  d.select(4);
  d.send("confirm");
  ASSERT_EQ(d.page(), "rotation");
}

void to_settings(SessionDriver& d) {
  to_rotation(d);
  d.select(15);
  d.send("confirm");
  ASSERT_EQ(d.page(), "settings");
}

void to_common(SessionDriver& d) {
  to_settings(d);
  d.select(0);
  d.send("confirm");
  ASSERT_EQ(d.page(), "common");
}

// From the rotation page: a game added in the first free slot, with the
// choices the pickers start on, then back to the rotation.
void add_game_at_end(SessionDriver& d) {
  const auto games = static_cast<int>(d.menu()["rotation"].size());
  d.select(games);
  d.send("confirm");
  ASSERT_EQ(d.page(), "catalog/actions");
  ASSERT_EQ(d.menu()["choices"], json::array({1})) << "an empty slot can only be added";
  d.send_all({"confirm", "confirm", "confirm", "confirm", "confirm"});
  ASSERT_EQ(d.page(), "settings");
  d.send("back");
  ASSERT_EQ(d.page(), "rotation");
  ASSERT_EQ(d.menu()["rotation"].size(), static_cast<std::size_t>(games + 1));
}

// From the rotation page: games added until there are `games`. Stops with a
// failure, rather than going on for ever, when adding adds nothing.
void fill_rotation(SessionDriver& d, std::size_t games) {
  for (std::size_t tries = 0; d.menu()["rotation"].size() < games; ++tries) {
    ASSERT_LT(tries, max_rotation) << "adding a game does not add one";
    ASSERT_NO_FATAL_FAILURE(add_game_at_end(d));
  }
}

TEST(Session, AFreshSessionShowsTheRoom) {
  SessionDriver d;
  EXPECT_EQ(d.page(), "room");
  EXPECT_EQ(d.menu()["revision"], 1);
  // The first state's context, as the end-to-end tests expect it.
  EXPECT_EQ(d.menu()["context"], (json{{"page", "room"}, {"revision", 1}}));
  EXPECT_EQ(d.menu()["base_revision"], 1);
  EXPECT_EQ(d.reply()["host"]["applied_revision"], "none") << "no game host is configured";
  EXPECT_EQ(d.menu()["server_time"], *d.clock().now);
  EXPECT_EQ(d.menu()["epoch"], *d.clock().now);
  EXPECT_FALSE(d.menu().contains("notice"));
  EXPECT_EQ(d.reply()["host"]["running"], true);
}

TEST(Session, RoomRowsAndStance) {
  struct Case {
    const char* name;
    std::vector<json> events;  // action, or [action, index]
    int selected;
    int condition;
  };
  const std::vector<Case> cases = {
      {"down stops at Next", {"down", "down", "down", "down", "down", "down"}, 4, 0},
      {"up stops at the name", {"up"}, 0, 0},
      {"stance held at Casual", {"down", "down", "left"}, 2, 0},
      {"stance held at Other", {"down", "down", "right", "right", "right", "right", "right"}, 2, 4},
      {"confirm steps the stance round", {"down", "down", "confirm"}, 2, 1},
      {"left and right elsewhere change nothing", {"right", "left"}, 0, 0},
      {"pointer over a row selects it", {json::array({"select", 3})}, 3, 0},
      {"pointer past the rows does nothing", {json::array({"select", 9})}, 0, 0},
      {"a click on the stance row", {json::array({"activate", 2})}, 2, 1},
      {"back on the first page does nothing", {"back"}, 0, 0},
  };
  for (const auto& c : cases) {
    SessionDriver d;
    for (const auto& event : c.events) {
      if (event.is_string()) {
        d.send(event.get<std::string>());
      } else {
        d.send(event[0].get<std::string>(), {{"index", event[1]}});
      }
    }
    EXPECT_EQ(d.page(), "room") << c.name;
    EXPECT_EQ(d.selected(), c.selected) << c.name;
    EXPECT_EQ(d.draft()["condition"], c.condition) << c.name;
  }
}

TEST(Session, EveryPageIsReachableAndBackReturns) {
  struct Step {
    const char* action;
    json index;  // null: none
    const char* page;
    const char* check;  // a pointer into the state, or empty
    json expected;
  };
  const std::vector<Step> path = {
      {"select", 4, "room", "/selected", 4},
      {"confirm", nullptr, "rotation", "/selected", 0},
      {"confirm",
       nullptr,
       "catalog/actions",
       "/underlay",
       {{"page", "rotation"}, {"selected", 0}, {"scroll", 0}}},
      {"confirm", nullptr, "catalog/rules", "/rotation_frame", {{"selected", 0}, {"scroll", 0}}},
      {"confirm", nullptr, "catalog/maps-1", "/selected", 0},
      {"details", nullptr, "catalog/layout-1-0", "/underlay/page", "catalog/maps-1"},
      {"next-tab", nullptr, "catalog/layout-1-1", "/rotation_frame/selected", 0},
      {"next-tab", nullptr, "catalog/layout-1-1", "", nullptr},
      {"back", nullptr, "catalog/maps-1", "/choices/19", 19},
      {"confirm", nullptr, "catalog/options-1-1", "/choices", {0, 1}},
      {"down", nullptr, "catalog/options-1-1", "/selected", 1},
      {"confirm", nullptr, "catalog/preview-1-1", "/selected", 1},
      {"confirm", nullptr, "settings", "/rotation/0", {{"rule", 1}, {"map", 1}, {"drebin", true}}},
      {"select", 1, "settings", "/selected", 1},
      {"confirm", nullptr, "tdm", "/selected", 0},
      {"up", nullptr, "tdm", "/selected", 3},
      {"confirm", nullptr, "common", "/selected", 1},
      {"increase", 19, "common", "/draft/common/weapon_mask/0", 1},
      {"select", 20, "common", "/scroll", 12},
      {"confirm", nullptr, "catalog/weapons-dp-0", "/weapon_editable", true},
      {"select", 2, "catalog/weapons-dp-0", "/selected", 2},
      {"details", nullptr, "catalog/weapon-info-w1-0", "/underlay/selected", 2},
      {"next-tab", nullptr, "catalog/weapon-info-w1-1", "/underlay/page", "catalog/weapons-dp-0"},
      {"back", nullptr, "catalog/weapons-dp-0", "/selected", 2},
      {"back", nullptr, "common", "/selected", 20},
      {"back", nullptr, "tdm", "/selected", 3},
      {"back", nullptr, "settings", "/selected", 1},
      {"back", nullptr, "rotation", "/selected", 0},
      {"back", nullptr, "room", "/selected", 4},
  };
  SessionDriver d;
  for (const auto& step : path) {
    if (step.index.is_null()) {
      d.send(step.action);
    } else {
      d.send(step.action, {{"index", step.index}});
    }
    ASSERT_EQ(d.page(), step.page) << step.action;
    if (*step.check != '\0') {
      const json::json_pointer at(step.check);
      ASSERT_TRUE(d.menu().contains(at)) << step.page << " " << step.check;
      EXPECT_EQ(d.menu()[at], step.expected) << step.page << " " << step.check;
    }
  }
}

TEST(Session, ValuesStayWithinTheCatalogLimits) {
  struct Case {
    const char* page;
    int row;
    const char* action;
    int presses;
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
    for (int i = 0; i < c.presses; ++i) d.send(c.action, {{"index", c.row}});
    EXPECT_EQ(d.draft()[json::json_pointer(c.value)], c.expected)
        << c.value << " after " << c.presses << " " << c.action;
  }
}

TEST(Session, ArrowsChangeTheSelectedValueAndSwitches) {
  SessionDriver d;
  to_settings(d);
  d.select(1);
  d.send("confirm");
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

TEST(Session, RenameThroughTheOnScreenKeyboard) {
  SessionDriver d;
  d.send("confirm");
  ASSERT_TRUE(d.menu().contains("editor"));
  EXPECT_EQ(d.menu()["editor"]["field"], 0);
  EXPECT_EQ(d.menu()["editor"]["text"], "Tessarin");
  for (int i = 0; i < 8; ++i) d.send("erase_back");
  // Q then, after Shift, a lower-case w, then a blank and a symbol typed.
  d.send("key_activate", {{"index", 10}});
  d.send("shift");
  d.send("down");
  d.send("right");
  d.send("confirm");
  d.send("space");
  d.send("insert", {{"text", "#1"}});
  EXPECT_EQ(d.menu()["editor"]["text"], "Qs #1");
  d.send("finish");
  EXPECT_FALSE(d.menu().contains("editor"));
  EXPECT_EQ(d.draft()["name"], "Qs #1");

  d.send("confirm");
  d.send("insert", {{"text", "zz"}});
  d.send("back");
  EXPECT_EQ(d.draft()["name"], "Qs #1") << "back leaves the name as it was";

  d.send("confirm");
  d.send("caret", {{"start", 0}, {"end", 5}, {"edit_revision", d.menu()["editor"]["revision"]}});
  d.send("erase_forward");
  d.send("key_activate", {{"index", 44}});
  EXPECT_TRUE(d.menu().contains("editor")) << "a game needs a name";
  EXPECT_EQ(d.error(), "Enter a name for the game");
}

TEST(Session, PasswordIsTypedAfreshAndNeverShown) {
  SessionDriver d;
  d.select(1);
  d.send("confirm");
  EXPECT_EQ(d.menu()["editor"]["field"], 1);
  EXPECT_EQ(d.menu()["editor"]["text"], "");
  d.send("insert", {{"text", "Zq7xK"}});
  EXPECT_EQ(d.menu()["editor"]["text"], "*****");
  d.send("finish");
  EXPECT_EQ(d.draft()["password_length"], 5);
  d.send("confirm");
  EXPECT_EQ(d.menu()["editor"]["text"], "") << "the kept password is not shown again";
  EXPECT_EQ(d.reply().dump().find("Zq7xK"), std::string::npos);
  d.send("back");
  EXPECT_EQ(d.draft()["password_length"], 5);
}

TEST(Session, CommentHoldsItsOwnLimit) {
  SessionDriver d;
  d.select(3);
  d.send("confirm");
  EXPECT_EQ(d.menu()["editor"]["field"], 3);
  d.send("insert", {{"text", std::string(200, 'c')}});
  EXPECT_EQ(d.error(), "No more characters fit");
  d.send("finish");
  EXPECT_EQ(d.draft()["comment"].get<std::string>().size(), 127u);
}

TEST(Session, CaretFromAnOlderEditorStateIsIgnored) {
  SessionDriver d;
  d.send("confirm");
  const json old_revision = d.menu()["editor"]["revision"];
  d.send("insert", {{"text", "x"}});
  d.send("caret", {{"start", 0}, {"end", 0}, {"edit_revision", old_revision}});
  EXPECT_EQ(d.menu()["editor"]["start"], 9);
  d.send("caret", {{"start", 0}, {"end", 2}, {"edit_revision", d.menu()["editor"]["revision"]}});
  EXPECT_EQ(d.menu()["editor"]["start"], 0);
  EXPECT_EQ(d.menu()["editor"]["end"], 2);
}

TEST(Session, RotationHoldsFifteenGames) {
  SessionDriver d;
  to_rotation(d);
  ASSERT_NO_FATAL_FAILURE(fill_rotation(d, max_rotation));
  EXPECT_EQ(d.menu()["rotation"].size(), 15u);
  d.send("scroll", {{"index", 99}});
  EXPECT_EQ(d.menu()["scroll"], 8) << "fifteen slots, seven shown";
  d.select(14);
  d.send("down");
  EXPECT_EQ(d.selected(), 15) << "no free slot after the fifteenth game";
  d.send("up");
  d.send("confirm");
  EXPECT_EQ(d.menu()["choices"], json::array({0, 2})) << "no room to add";
}

TEST(Session, AddedGameFollowsItsSlotAndStaysInView) {
  SessionDriver d;
  to_rotation(d);
  ASSERT_NO_FATAL_FAILURE(fill_rotation(d, 10));
  d.send("scroll", {{"index", 0}});
  d.select(6);
  EXPECT_EQ(d.menu()["scroll"], 0);
  d.send("confirm");
  d.select(1);  // Add Game
  d.send("confirm");
  ASSERT_EQ(d.page(), "catalog/rules");
  const json& frame = d.menu()["rotation_frame"];
  EXPECT_EQ(frame["selected"], 7);
  EXPECT_EQ(frame["scroll"], 1) << "slot 7 is the seventh row shown";
  EXPECT_EQ(d.menu()["rotation"].size(), 11u) << "the new game is shown while it is chosen";
  EXPECT_EQ(d.menu()["rotation"][7], d.menu()["rotation"][6]) << "it starts as a copy";
}

TEST(Session, AbandonedAddAndEditLeaveTheRotationAsItWas) {
  SessionDriver d;
  to_rotation(d);
  const json before = d.menu()["rotation"];
  d.send("confirm");
  d.select(1);
  d.send_all({"confirm", "confirm", "back", "back"});  // Add, a rule, then back out
  ASSERT_EQ(d.page(), "catalog/actions");
  EXPECT_EQ(d.menu()["rotation"], before);
  d.select(0);
  d.send_all({"confirm", "down", "down", "down", "up", "up", "up", "up", "confirm"});
  ASSERT_EQ(d.page(), "catalog/maps-0");
  d.send_all({"back", "back", "back"});
  EXPECT_EQ(d.page(), "rotation");
  EXPECT_EQ(d.menu()["rotation"], before);
}

TEST(Session, EditChangesRuleMapAndOption) {
  SessionDriver d;
  to_rotation(d);
  d.select(1);  // Deathmatch on map 4 with depot points
  d.send("confirm");
  d.send("confirm");  // Edit Game
  ASSERT_EQ(d.page(), "catalog/rules");
  EXPECT_EQ(d.selected(), 0) << "the wheel starts on the game's rule";
  d.send("down");
  EXPECT_EQ(d.menu()["previous_selection"], 0);
  EXPECT_EQ(d.menu()["selection_direction"], 1);
  d.send("confirm");
  ASSERT_EQ(d.page(), "catalog/maps-1");
  EXPECT_EQ(d.selected(), 3) << "the wheel starts on the game's map";
  d.send_all({"up", "confirm"});
  ASSERT_EQ(d.page(), "catalog/options-1-3");
  EXPECT_EQ(d.selected(), 1) << "the game had depot points";
  d.send_all({"up", "confirm", "confirm"});
  EXPECT_EQ(d.menu()["rotation"][1], (json{{"rule", 1}, {"map", 3}, {"drebin", false}}));
}

TEST(Session, RulesOutsideTheRotationCannotBeChosen) {
  SessionDriver d;
  to_rotation(d);
  d.send_all({"confirm", "confirm"});
  EXPECT_EQ(d.menu()["choices"], json::array({0, 1}));
  d.send_all({"down", "confirm"});
  EXPECT_EQ(d.page(), "catalog/rules") << "row 2 is not a choice";
  d.send("activate", {{"index", 5}});
  EXPECT_EQ(d.page(), "catalog/rules");
  d.send("up");
  d.send("up");
  EXPECT_EQ(d.selected(), 0);
  d.send("up");
  EXPECT_EQ(d.selected(), 11) << "the wheel loops";
  EXPECT_EQ(d.menu()["selection_direction"], -1);
}

TEST(Session, DeletingEveryGameLeavesOneEmptySlot) {
  SessionDriver d;
  to_rotation(d);
  for (int i = 0; i < 3; ++i) {
    d.select(0);
    d.send("confirm");
    d.select(2);
    d.send("confirm");
    ASSERT_EQ(d.page(), "rotation");
  }
  EXPECT_EQ(d.menu()["rotation"], json::array());
  d.send("down");
  EXPECT_EQ(d.selected(), 15) << "the empty slot, then Next";
  d.send("up");
  d.send("confirm");
  EXPECT_EQ(d.menu()["choices"], json::array({1}));
  d.send("confirm");
  EXPECT_EQ(d.menu()["rotation"], json::array({json{{"rule", 1}, {"map", 1}, {"drebin", false}}}));
}

TEST(Session, AnEmptyRotationCannotBeApplied) {
  SessionDriver d;
  to_rotation(d);
  for (int i = 0; i < 3; ++i) {
    d.select(0);
    d.send("confirm");
    d.select(2);
    d.send("confirm");
  }
  ASSERT_EQ(d.menu()["rotation"], json::array());
  d.select(15);
  d.send("confirm");
  ASSERT_EQ(d.page(), "settings");
  d.select(2);
  d.send("confirm");
  EXPECT_EQ(d.error(), "The rotation has no game: add one before applying the settings");
  EXPECT_EQ(d.menu()["base_revision"], 1);
  EXPECT_FALSE(d.menu().contains("notice"));
  d.clock().advance(2000);
  EXPECT_EQ(d.poll()["menu"]["base_revision"], 1);
}

TEST(Session, WeaponRestrictionBits) {
  SessionDriver d;
  to_common(d);
  d.select(20);
  d.send("confirm");
  EXPECT_EQ(d.page(), "common") << "restriction settings stay shut while restriction is off";

  d.send("increase", {{"index", 19}});
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][0], 1) << "bit 0 is the switch";
  d.select(20);
  d.send("confirm");
  ASSERT_EQ(d.page(), "catalog/weapons-dp-0") << "the rotation has a game with depot points";

  d.select(1);
  d.send("confirm");  // All Lock
  json mask = d.draft()["common"]["weapon_mask"];
  EXPECT_EQ(mask[0], 0xFF) << "weapons 1 to 7 and the switch";
  EXPECT_EQ(mask[1], 0xFF) << "weapons 8 to 15";
  EXPECT_EQ(mask[2], 0x0F) << "weapons 16 to 19";
  EXPECT_EQ(mask[3], 0) << "weapons of other pages";
  d.select(0);
  d.send("confirm");  // All Unlock
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][0], 1) << "the switch stays on";
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][1], 0);

  d.select(3);  // weapon 2
  d.send("confirm");
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][0], 0b101);
  d.send("confirm");
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][0], 0b001);

  d.send("previous-tab");  // the tabs loop: items
  ASSERT_EQ(d.page(), "catalog/weapons-dp-4");
  d.select(3);  // item 22: weapon number 118
  d.send("confirm");
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][14], 1 << 6);
  d.send("next-tab");
  EXPECT_EQ(d.page(), "catalog/weapons-dp-0");
}

TEST(Session, WeaponGridMovesByLinesOfFive) {
  SessionDriver d;
  to_common(d);
  d.send("increase", {{"index", 19}});
  d.select(20);
  d.send("confirm");
  d.select(4);
  d.send("right");
  EXPECT_EQ(d.selected(), 4) << "the end of a line";
  d.send("down");
  EXPECT_EQ(d.selected(), 9);
  d.send_all({"down", "down", "down"});
  EXPECT_EQ(d.selected(), 19);
  d.send("down");
  EXPECT_EQ(d.selected(), 19) << "row 24 does not exist";
  d.send("down");
  d.send("left");
  EXPECT_EQ(d.selected(), 18);
  d.send("scroll", {{"index", 7}});
  EXPECT_EQ(d.menu()["scroll"], 5) << "whole lines, at most the last full window";
}

TEST(Session, StaleContextIsRefused) {
  SessionDriver d;
  d.select(4);
  const json room_context = d.menu()["context"];
  d.send("confirm");
  ASSERT_EQ(d.page(), "rotation");
  const json revision = d.menu()["revision"];

  // A second confirm sent before the first reply arrived.
  d.send_raw({{"action", "confirm"}, {"context", room_context}});
  EXPECT_EQ(d.error(), "That input was meant for an earlier screen and was not applied");
  EXPECT_EQ(d.page(), "rotation");
  EXPECT_EQ(d.menu()["revision"], revision);

  d.send("down");
  EXPECT_EQ(d.error(), "") << "the next accepted event clears the error";
  EXPECT_EQ(d.selected(), 1);

  d.send_raw({{"action", "down"}});
  EXPECT_EQ(d.error(), "Session event has no context");
  EXPECT_EQ(d.selected(), 1) << "an event without a context is refused like a stale one";

  d.send("back");
  d.select(0);
  d.send("confirm");
  const json editor_context = d.menu()["context"];
  d.send("back");
  d.send_raw({{"action", "insert"}, {"text", "x"}, {"context", editor_context}});
  EXPECT_EQ(d.error(), "That input was meant for an earlier screen and was not applied");
  EXPECT_FALSE(d.menu().contains("editor"));
  EXPECT_EQ(d.draft()["name"], "Tessarin");
}

TEST(Session, BadInputGetsAnErrorAndChangesNothing) {
  struct Case {
    json event;
    std::string error;
  };
  const std::vector<Case> cases = {
      {json::array(), "Session event is not an object"},
      {{{"index", 1}}, "Session event has no action"},
      {{{"action", "jump"}}, R"(Unknown action "jump")"},
      {{{"action", std::string(100, 'x')}}, "Unknown action \"" + std::string(40, 'x') + "\"…"},
      {{{"action", "select"}}, "Action select needs an integer index"},
      {{{"action", "select"}, {"index", "2"}}, "Action select needs an integer index"},
      {{{"action", "select"}, {"index", 1.5}}, "Action select needs an integer index"},
      {{{"action", "down"}, {"repeat", "yes"}},
       "Action down has a repeat that is not true or false"},
      {{{"action", "insert"}}, "Action insert needs a text"},
      {{{"action", "insert"}, {"text", 5}}, "Action insert needs a text"},
      {{{"action", "insert"}, {"text", std::string(5000, 'a')}}, "The typed text is too long"},
      {{{"action", "caret"}, {"start", 0}, {"end", 1}}, "Action caret needs an edit_revision"},
      {{{"action", "caret"}, {"start", 0}, {"edit_revision", 1}},
       "Action caret needs an integer end"},
      {{{"action", "insert"}, {"text", "x"}}, "Session event has no context"},
  };
  SessionDriver d;
  d.send("confirm");  // the editor is open, so text events would land
  const json before = d.menu();
  for (const auto& c : cases) {
    d.send_raw(c.event);
    EXPECT_EQ(d.error(), c.error) << c.event.dump().substr(0, 80);
    EXPECT_EQ(d.menu()["revision"], before["revision"]) << c.event.dump().substr(0, 80);
    EXPECT_EQ(d.menu()["editor"], before["editor"]);
  }
  // Row numbers far outside any page are no rows, not wrapped ones.
  d.send("key_select", {{"index", 18446744073709551615u}});
  d.send("key_select", {{"index", -9223372036854775807}});
  EXPECT_EQ(d.menu()["editor"]["key"], before["editor"]["key"]);

  d.send_raw({{"action", "jump"}});
  d.clock().advance(4999);
  EXPECT_EQ(d.poll().value("error", ""), R"(Unknown action "jump")") << "polls keep showing it";
  d.clock().advance(1);
  EXPECT_FALSE(d.poll().contains("error"));
}

TEST(Session, RevisionFollowsWhatIsDrawn) {
  SessionDriver d;
  const json first = d.menu();
  d.send("back");  // nothing to go back to
  EXPECT_EQ(d.menu()["revision"], first["revision"]);
  d.clock().advance(250);
  d.poll();
  EXPECT_EQ(d.menu()["revision"], first["revision"]);
  EXPECT_EQ(d.menu()["server_time"], *d.clock().now);

  d.send("down");
  EXPECT_NE(d.menu()["revision"], first["revision"]);
  EXPECT_EQ(d.menu()["epoch"], first["epoch"]) << "the same page";
  EXPECT_EQ(d.menu()["selection_epoch"], *d.clock().now);
  EXPECT_EQ(d.menu()["context"], first["context"]) << "rows mean the same on the same page";

  d.clock().advance(100);
  d.select(4);
  d.send("confirm");
  EXPECT_EQ(d.menu()["epoch"], *d.clock().now) << "a new page begins";
  EXPECT_FALSE(d.menu().contains("selection_epoch"));
  EXPECT_NE(d.menu()["context"], first["context"]);
}

TEST(Session, TipsOpenOnTheNameRowAndKeepTheMenuStill) {
  SessionDriver d;
  d.select(1);
  d.send("details");
  EXPECT_FALSE(d.menu().contains("details")) << "the password row has no tips";
  d.select(0);
  d.send("details");
  ASSERT_TRUE(d.menu().contains("details"));
  EXPECT_NE(d.menu()["details"].get<std::string>().find("16 characters"), std::string::npos);
  d.send("down");
  EXPECT_EQ(d.selected(), 0) << "the menu is inert behind the tips";
  d.send("back");
  EXPECT_FALSE(d.menu().contains("details"));
  EXPECT_EQ(d.page(), "room");
}

TEST(Session, CommonPageScrollsNineRowsAtATime) {
  SessionDriver d;
  to_common(d);
  EXPECT_EQ(d.selected(), 1) << "row 0 cannot be chosen";
  d.send("scroll", {{"index", 50}});
  EXPECT_EQ(d.menu()["scroll"], 12);
  EXPECT_EQ(d.selected(), 12) << "the selection follows into view";
  d.send("scroll", {{"index", -3}});
  EXPECT_EQ(d.menu()["scroll"], 0);
  EXPECT_EQ(d.selected(), 5) << "the last row that can be chosen in view";
  for (int i = 0; i < 6; ++i) d.send("down");
  EXPECT_EQ(d.selected(), 18) << "rows 6 to 8 and 13 to 16 are skipped";
  EXPECT_EQ(d.menu()["scroll"], 10) << "the selected row is the last one shown";
}

}  // namespace
}  // namespace tessarin::helper
