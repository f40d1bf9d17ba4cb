// Every reply of a scripted session, checked against the schema of the session
// reply in tests/contract and against the rules between members that a schema
// cannot say (rows that exist, a revision that follows what is drawn).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/schema_check.h"
#include "helper/editor.h"
#include "helper/tests/session_driver.h"

namespace tessarin::helper {
namespace {

using nlohmann::json;

// The checker's own reading of the schema: the subset of JSON Schema the
// contract uses, where a keyword outside it fails the check.
using check::SchemaCheck;

// The schema is read once, at the first call, and shared by the tests after that. If the file
// cannot be opened, the parser throws on the empty input and the calling test fails.
const SchemaCheck& reply_schema() {
  static const SchemaCheck check = [] {
    std::ifstream in(TESSARIN_CONTRACT_DIR "/session-reply.schema.json");
    return SchemaCheck(json::parse(in));
  }();
  return check;
}

// Leaves what an operator can see. The menu is taken by value, so erasing members does not touch
// the caller's reply.
json drawn(json menu) {
  for (const char* undrawn : {"revision", "server_time", "context"}) menu.erase(undrawn);
  return menu;
}

// Rules between members: rows, choices and frames name things that exist.
void expect_consistent(const json& reply, const json& earlier, const std::string& step) {
  const json& menu = reply["menu"];
  const std::string page = menu["page"];
  const int selected = menu["selected"];
  const auto games = static_cast<int>(menu["rotation"].size());
  const auto name = screen_name(page);
  // A page without a catalog name is one of the helper's own, and there are no catalog rows to
  // hold it against.
  if (!name) {
    const std::set<std::string> own = {"room", "settings", "tdm", "common", "rotation"};
    EXPECT_TRUE(own.contains(page)) << step << ": unknown page " << page;
    if (page == "rotation") {
      // The row equal to the number of games is the first free slot, and 15 is the row below the
      // fifteen slots. With three games, rows 0 to 3 and 15 are allowed, 4 to 14 are not.
      EXPECT_TRUE(selected <= games || selected == 15) << step;
    }
  } else {
    const json* screen = shared_catalog()->screen(*name);
    // A failed ASSERT leaves only this function, so the walk goes on with its next step.
    ASSERT_NE(screen, nullptr) << step << ": no screen " << page;
    const auto rows = static_cast<int>((*screen)["rows"].size());
    const std::string layout = (*screen)["layout"];
    // A screen may have no rows at all, and then there is no range to hold the selection to.
    if (rows > 0) {
      EXPECT_LT(selected, rows) << step;
    }
    for (const auto& choice : menu.value("choices", json::array())) {
      // On an actions screen a choice is one of three actions, whatever number of rows the catalog
      // gives it.
      EXPECT_LT(choice.get<int>(), layout == "actions" ? 3 : rows) << step;
    }
    if (layout == "actions") {
      const json choices = menu.value("choices", json::array());
      // The selection must be an action on offer, so an actions screen with no choices fails here
      // too.
      EXPECT_NE(std::find(choices.begin(), choices.end(), selected), choices.end()) << step;
    }
    const bool overlay = layout == "actions" || layout == "weapon-info" || layout == "map-layout";
    // Compared both ways: a page drawn over another must say what lies beneath, and a full page
    // must not.
    EXPECT_EQ(menu.contains("underlay"), overlay) << step;
    if (layout == "rules" || layout == "maps" || layout == "map-options") {
      EXPECT_TRUE(menu.contains("rotation_frame")) << step;
    }
    EXPECT_EQ(menu.contains("weapon_editable"), layout == "weapons") << step;
  }
  if (const auto frame = menu.find("rotation_frame"); frame != menu.end()) {
    const int edited = (*frame)["selected"];
    // The edited row's place in the visible part of the table, which shows seven rows. Row 9 with
    // a scroll of 4 is at place 5; a result below 0 or above 6 would put it out of sight.
    const int anchor = edited - (*frame)["scroll"].get<int>();
    EXPECT_LT(edited, games) << step;
    EXPECT_TRUE(anchor >= 0 && anchor <= 6) << step << ": edited row off the table";
  }
  if (const auto underlay = menu.find("underlay"); underlay != menu.end()) {
    const std::string beneath = (*underlay)["page"];
    // The rotation is tested first because it has no catalog name, and the right side would
    // dereference an empty optional.
    EXPECT_TRUE(beneath == "rotation" || shared_catalog()->screen(*screen_name(beneath)) != nullptr)
        << step;
  }
  EXPECT_EQ(menu.contains("previous_selection"), menu.contains("selection_direction")) << step;
  if (const auto editor = menu.find("editor"); editor != menu.end()) {
    // The selection is counted in decoded units, not bytes, so the text is decoded before its
    // length can serve as a bound.
    const auto units = decode_utf8((*editor)["text"].get<std::string>()).size();
    // Equal ends are a plain caret, and the end may stand just after the last unit.
    EXPECT_LE((*editor)["start"].get<std::size_t>(), (*editor)["end"].get<std::size_t>()) << step;
    EXPECT_LE((*editor)["end"].get<std::size_t>(), units) << step;
    EXPECT_EQ((*editor)["keys"].size(), 45u) << step;
  }
  // A null `earlier` means there is nothing to compare with.
  if (!earlier.is_null()) {
    const bool changed = drawn(menu) != drawn(earlier["menu"]);
    // Fails in both directions: for a change drawn under an old revision, and for a new revision
    // with nothing new to draw.
    EXPECT_EQ(menu["revision"] != earlier["menu"]["revision"], changed)
        << step << ": the revision must change exactly when something drawn changes";
    // A new page needs a new context, so that an event meant for the page before can be told
    // apart. The context may also change while the page stays.
    if (menu["page"] != earlier["menu"]["page"]) {
      EXPECT_NE(menu["context"], earlier["menu"]["context"]) << step;
    }
  }
}

struct Step {
  std::string action;
  // Set to an empty object because a default json value is null, not an object.
  json members = json::object();
};

// Runs steps, checking every reply; returns nothing but what the driver holds.
void walk(SessionDriver& d, const std::vector<Step>& steps, json& earlier) {
  // `earlier` carries the last reply in and out, so the first step is compared with what the
  // caller saw before the walk.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string label = std::to_string(i) + " " + steps[i].action;
    const json& reply = d.send(steps[i].action, steps[i].members);
    // Each schema error is reported without stopping, so one run shows everything wrong with a
    // reply.
    for (const auto& error : reply_schema().errors(reply)) ADD_FAILURE() << label << ": " << error;
    expect_consistent(reply, earlier, label);
    // Copied only after the checks, as they need the reply of the step before.
    earlier = reply;
  }
}

// The keys an operator presses in the program, from a fresh helper: rename the
// game on the on-screen keyboard, change the stance, add a game to the
// rotation with a rule, a map and an option, set the round time, and apply.
// "right*3" is three presses of the right arrow.
struct Keys {
  // Action names separated by blanks, each with an optional "*" and a count.
  const char* actions;
  // For the reader only; expand() does not use it.
  const char* what;
};
// Each line starts from the selection the line before left behind, so a key added or removed
// shifts all that follows. The eight erasures match the eight letters of the default name,
// "Tessarin".
const std::vector<Keys> keyboard_walkthrough = {
    {"confirm", "edit the game name"},
    {"erase_back*8", "clear it"},
    {"down right*3 confirm", "R"},
    {"down left*3 confirm", "A"},
    {"up right*7 confirm", "I"},
    {"down left*5 confirm", "D"},
    {"space", "a blank"},
    {"up*2 right*4 confirm", "7"},
    {"finish", "keep the name"},
    {"down*2 right", "stance: Serious"},
    {"down*2 confirm", "Next: the rotation"},
    {"down*3 confirm", "the first free slot"},
    {"confirm", "Add Game"},
    {"confirm", "rule: Team Deathmatch"},
    {"down confirm", "map: the one after the copied game's"},
    {"down confirm", "option: Depot Points"},
    {"confirm", "preview: Next, to the rule settings"},
    {"down confirm", "Team Deathmatch"},
    {"right*5", "round time from 10 to 15"},
    {"down*3 confirm", "Apply"},
};

std::vector<Step> expand(const std::vector<Keys>& keys) {
  std::vector<Step> steps;
  for (const auto& line : keys) {
    std::istringstream words(line.actions);
    for (std::string word; words >> word;) {
      const auto star = word.find('*');
      const int times = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
      // Without a star, find() gives npos and substr(0, npos) is the whole word, so both forms go
      // through this line.
      const std::string action = word.substr(0, star);
      for (int i = 0; i < times; ++i) steps.push_back({action});
    }
  }
  return steps;
}

TEST(Contract, KeyboardWalkthroughRepliesFollowTheSchema) {
  SessionDriver d;
  json earlier = d.reply();
  for (const auto& error : reply_schema().errors(earlier)) ADD_FAILURE() << "first: " << error;
  walk(d, expand(keyboard_walkthrough), earlier);

  EXPECT_EQ(d.draft()["name"], "RAID 7");
  EXPECT_EQ(d.draft()["condition"], 1);
  // The session starts with three games, so the added one is the fourth, at index 3.
  EXPECT_EQ(d.menu()["rotation"].size(), 4u);
  EXPECT_EQ(d.menu()["rotation"][3], (json{{"rule", 1}, {"map", 10}, {"drebin", true}}));
  EXPECT_EQ(d.draft()["tdm"]["minutes"], 15);
  EXPECT_EQ(d.page(), "tdm");
  // The Apply was based on revision 1 and wrote 2, which is now the base for further changes.
  EXPECT_EQ(d.menu()["base_revision"], 2);
  EXPECT_EQ(d.poll()["host"]["applied_revision"], "none") << "no game host runs revision 2";
  EXPECT_TRUE(reply_schema().errors(d.reply()).empty());
}

TEST(Contract, EveryKindOfStateFollowsTheSchema) {
  SessionDriver d;
  json earlier = d.reply();
  // The steps are picked for the states they pass through, not for a result: only the checks on
  // each reply matter. As in the walkthrough, a step depends on where the one before ended.
  const std::vector<Step> tour = {
      {"details"},
      {"back"},  // tips
      {"select", {{"index", 1}}},
      {"confirm"},
      {"insert", {{"text", "pw"}}},
      {"key_select", {{"index", 41}}},
      {"key_activate", {{"index", 41}}},  // symbols
      {"caret", {{"start", 0}, {"end", 1}, {"edit_revision", 0}}},
      {"finish"},
      {"select", {{"index", 3}}},
      {"activate", {{"index", 3}}},
      {"insert", {{"text", std::string(130, 'x')}}},
      {"back"},  // too long
      {"select", {{"index", 4}}},
      {"confirm"},
      {"scroll", {{"index", 3}}},
      {"select", {{"index", 1}}},
      {"confirm"},
      {"confirm"},  // edit a game
      {"up"},
      {"up"},
      {"select", {{"index", 0}}},
      {"confirm"},  // Deathmatch
      {"details"},
      {"next-tab"},
      {"previous-tab"},
      {"back"},  // floors
      {"down"},
      {"confirm"},
      {"down"},
      {"confirm"},
      {"back"},
      {"back"},
      {"back"},
      {"back"},
      {"back"},
      {"select", {{"index", 15}}},
      {"confirm"},
      {"activate", {{"index", 0}}},  // common
      {"increase", {{"index", 19}}},
      {"scroll", {{"index", 12}}},
      {"activate", {{"index", 20}}},
      {"next-tab"},
      {"next-tab"},
      {"next-tab"},
      {"down"},
      {"confirm"},
      {"previous-tab"},
      {"previous-tab"},
      {"select", {{"index", 2}}},
      {"details"},
      {"next-tab"},
      {"next-tab"},
      {"back"},
      {"jump"},
      {"back"},
      {"back"},
      {"select", {{"index", 2}}},
      {"confirm"},
  };
  walk(d, tour, earlier);
  // A poll brings no event, so this checks a reply in which only time has moved on, by five
  // seconds.
  d.clock().advance(5000);
  EXPECT_TRUE(reply_schema().errors(d.poll()).empty());
}

TEST(Contract, TheCheckerCatchesBrokenReplies) {
  SessionDriver d;
  d.send("confirm");
  // Each case changes one thing in this valid reply, so a refusal can come only from that change.
  const json valid = d.reply();
  ASSERT_TRUE(reply_schema().errors(valid).empty());
  struct Case {
    const char* name;
    const char* at;
    json value;
  };
  const std::vector<Case> cases = {
      {"a misspelt member", "/menu/rotation_frames", json::object()},
      {"a negative row", "/menu/selected", -1},
      {"a stance past Other", "/menu/draft/condition", 5},
      {"a key past 44", "/menu/editor/key", 45},
      {"a string revision of the host is fine, an object is not", "/host/applied_revision",
       json::object()},
      {"the password itself", "/menu/draft/password", "secret"},
      {"a mask byte past 255", "/menu/draft/common/weapon_mask/0", 256},
      {"a direction of 2", "/menu/selection_direction", 2},
      {"an error that is a number", "/error", 1},
  };
  for (const auto& c : cases) {
    json broken = valid;
    // Indexing by a JSON pointer adds the last member when it is missing, which is how the
    // misspelt one gets in.
    broken[json::json_pointer(c.at)] = c.value;
    EXPECT_FALSE(reply_schema().errors(broken).empty()) << c.name;
  }
  json rotation = valid;
  // The added rows are copies of a valid game, so only their number can be refused.
  for (int i = 0; i < 16; ++i) rotation["menu"]["rotation"].push_back(valid["menu"]["rotation"][0]);
  EXPECT_FALSE(reply_schema().errors(rotation).empty()) << "sixteen games";
  json no_menu = valid;
  no_menu.erase("menu");
  EXPECT_FALSE(reply_schema().errors(no_menu).empty()) << "no menu";
}

// The states the document's tests and the screenshot tool draw are states a
// helper may send: each fixture, as the menu of a reply, follows the schema.
TEST(Contract, TheDocumentsFixturesFollowTheSchema) {
  // Counted so that an empty or wrong folder fails the test instead of passing with nothing
  // checked.
  int states = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TESSARIN_DOCUMENT_FIXTURES_DIR)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    const json fixture = json::parse(in);
    if (!fixture.is_object() || !fixture.contains("page")) continue;  // a catalog, not a state
    ++states;
    json menu = fixture;
    // The tests stamp the time at which they show a state.
    if (!menu.contains("server_time")) menu["server_time"] = menu.value("epoch", std::int64_t{0});
    // A fixture is only the menu, so a host part is put beside it to make a whole reply for the
    // schema.
    const json reply = {{"menu", menu}, {"host", {{"running", true}, {"applied_revision", 1}}}};
    for (const auto& error : reply_schema().errors(reply)) {
      ADD_FAILURE() << entry.path().filename().string() << ": " << error;
    }
  }
  EXPECT_GT(states, 0) << "no state fixtures in " TESSARIN_DOCUMENT_FIXTURES_DIR;
}

// The schema repeats the editor's numbers, which the document and the helper
// take from one data file: the copies must agree with it.
TEST(Contract, TheSchemasEditorBoundsAreTheEditorsRules) {
  std::ifstream in(TESSARIN_CONTRACT_DIR "/session-reply.schema.json");
  const json editor = json::parse(in)["$defs"]["editor"]["properties"];
  const auto& limits = editor_rules::field_limits;
  // The schema has one maximum for all fields, so it must be the limit of the longest field.
  const std::size_t longest = *std::max_element(limits.begin(), limits.end());
  json fields = json::array();
  // Fields are numbered from 0 without gaps, so a field added to the rules needs its number in the
  // schema's list as well.
  for (std::size_t field = 0; field < limits.size(); ++field) fields.push_back(field);
  EXPECT_EQ(editor["field"]["enum"], fields);
  EXPECT_EQ(editor["start"]["maximum"], longest);
  EXPECT_EQ(editor["end"]["maximum"], longest);
  // Keys count from 0, so with 45 keys the highest is 44.
  EXPECT_EQ(editor["key"]["maximum"], editor_rules::key_count - 1);
  EXPECT_EQ(editor["keys"]["maxItems"], editor_rules::key_count);
}

// Any order of events, with rows that exist or not and contexts that are
// current or stale, keeps every reply valid. The seed is fixed, so a failure
// repeats; the step is named in it.
TEST(Contract, ArbitraryEventsKeepEveryReplyValid) {
  // "confirm" is listed three times to be drawn in 3 of 25 picks, as it is what opens pages and
  // editors.
  const std::vector<std::string> actions = {
      "up",       "down",     "left",         "right",      "confirm",       "confirm",
      "confirm",  "back",     "details",      "erase_back", "erase_forward", "space",
      "shift",    "finish",   "previous-tab", "next-tab",   "select",        "activate",
      "decrease", "increase", "scroll",       "key_select", "key_activate",  "insert",
      "caret"};
  // Covers empty text, a character of three bytes and one of four, and a text of 40 letters.
  const std::vector<std::string> texts = {
      "", "a", "Zz9", "<>", "\xEF\xBD\x9B", "\xF0\x9F\x98\x80", std::string(40, 'k')};
  std::mt19937 random(20260927);
  // Gives 0 to below - 1, so `below` must be at least 1.
  const auto pick = [&](int below) {
    return std::uniform_int_distribution<int>(0, below - 1)(random);
  };
  SessionDriver d;
  json earlier = d.reply();
  json stale = earlier["menu"]["context"];
  for (int i = 0; i < 4000; ++i) {
    // Every event carries all the members, whatever its action uses, so the helper must also cope
    // with members that do not belong.
    json event = {
        {"action", actions[static_cast<std::size_t>(pick(static_cast<int>(actions.size())))]}};
    // Rows run from -3 to 26, so some lie before the first row and some past the end of a page.
    event["index"] = pick(30) - 3;
    event["text"] = texts[static_cast<std::size_t>(pick(static_cast<int>(texts.size())))];
    // Both ends run from -2 to 17 and are drawn separately, so the start may come after the end.
    event["start"] = pick(20) - 2;
    event["end"] = pick(20) - 2;
    // With an editor open, three events in four carry its current revision, so that edits do take
    // effect; the others carry a number from 0 to 4.
    event["edit_revision"] =
        d.menu().contains("editor") && pick(4) > 0 ? d.menu()["editor"]["revision"] : json(pick(5));
    event["context"] = pick(10) == 0 ? stale : d.menu()["context"];
    // Renewed about once in twenty steps, after this event has its context, so the held one ages
    // for a while before it is replaced.
    if (pick(20) == 0) stale = d.menu()["context"];
    if (pick(50) == 0) d.clock().advance(2000);
    const std::string label = std::to_string(i) + " " + event.dump();
    const json& reply = d.send_raw(event);
    for (const auto& error : reply_schema().errors(reply)) ADD_FAILURE() << label << ": " << error;
    expect_consistent(reply, earlier, label);
    earlier = reply;
    // Stops at the first bad step, as the replies after it would bury the one to look at.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tessarin::helper
