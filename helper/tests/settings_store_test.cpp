/*
 * Runs settings through SettingsStore and through whole sessions, and checks what ends up on disk
 * and what the operator is shown. The first tests call the store, the record reader and the path
 * lookup directly. The later ones drive SessionDriver over a store with two files, the settings
 * shared by the operators and one operator's unapplied draft, and a second driver on the same
 * store plays the restarted helper. Revision numbers tie these together: a session in an empty
 * folder starts at 1, and an Apply that succeeds stores the next number. Session time comes from
 * the driver's test clock, so nothing here waits.
 */
#include "helper/settings_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helper/tests/session_driver.h"

namespace tessarin::helper {
namespace {

using nlohmann::json;

// A file that cannot be opened gives an empty string, not a failure, so a comparison with known
// text also shows that the file exists.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The changed members cover different kinds of value: text, a secret, numbers, one byte inside a
// mask, and an optional that is emptied and must come back empty instead of as its default.
TEST(HelperSettings, RecordRoundTrip) {
  ScratchFolder folder;
  const SettingsStore store(folder.path() + "/settings.json");
  Draft draft = default_draft();
  draft.name = "Night Raid";
  draft.password = SecretString("Open-Sesame");
  draft.condition = 3;
  draft.tdm->minutes = 7;
  draft.common->weapon_mask[14] = 0x40;
  draft.briefing_minutes.reset();
  const std::vector<RotationEntry> rotation = {{0, 4, true}, {1, 22, false}};
  ASSERT_TRUE(store.save(draft, rotation, 9));

  const auto loaded = store.load();
  ASSERT_TRUE(loaded) << loaded.error();
  // load() answers in two layers: the outer one says whether reading worked, the inner one whether
  // there was a record at all. Both are checked before the double dereference below.
  ASSERT_TRUE(*loaded);
  const StoredSettings& stored = **loaded;
  EXPECT_EQ(stored.revision, 9u);
  EXPECT_EQ(stored.rotation, rotation);
  // The password is compared by itself because the draft in a session's reply gives its length, so
  // a comparison of replies could miss a changed password of the same length.
  EXPECT_EQ(stored.draft.password.view(), "Open-Sesame");
  EXPECT_EQ(draft_reply(stored.draft), draft_reply(draft));
}

// The folders below the scratch folder do not exist yet, so the first save has to create them. The
// second save runs over an existing file, and the directory listing then shows that neither save
// left another file behind.
TEST(HelperSettings, FileAndFolderAreTheOwnersAndNoTemporaryStays) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/state/tessarin/settings.json";
  const SettingsStore store(path);
  ASSERT_TRUE(store.save(default_draft(), default_rotation(), 1));
  ASSERT_TRUE(store.save(default_draft(), {}, 2));

  struct stat info {};
  // The mask 0777 drops the file type bits that stat also puts in st_mode, leaving the permissions
  // to compare.
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((folder.path() + "/state/tessarin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/state/tessarin")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
  EXPECT_EQ((*store.load())->revision, 2u) << "the second save replaced the first";
}

// A missing file is a success with nothing in it, not an error. A first start can thus be told
// from a damaged file.
TEST(HelperSettings, NoFileMeansNoSettingsYet) {
  ScratchFolder folder;
  const auto loaded = SettingsStore(folder.path() + "/none.json").load();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

TEST(HelperSettings, UnwritableFolderIsAnError) {
  ScratchFolder folder;
  // A plain file stands where the folder should be. This fails for root too, which a folder
  // without write permission would not do.
  std::ofstream(folder.path() + "/file") << "x";
  const auto saved =
      SettingsStore(folder.path() + "/file/settings.json").save(default_draft(), {}, 1);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Cannot create " + folder.path() + "/file: Not a directory");
}

TEST(HelperSettings, InvalidRecordsAreRefusedWithTheReason) {
  const json valid = json::parse(settings_record(default_draft(), default_rotation(), 3));
  struct Case {
    const char* name;
    const char* at;  // a member to change
    json value;
    std::string reason;
  };
  // Each case breaks one member of a record that is otherwise valid, so the reason must come from
  // that member. The value 1e12 is a floating-point number in JSON, so it is refused for its type,
  // not its size; 500 minutes is an integer and passes in the next test.
  const std::vector<Case> cases = {
      {"unknown format", "/format", 2, "format 2 is unknown"},
      {"revision zero", "/revision", 0, "revision is below 1"},
      {"name not text", "/settings/name", 5, "name is not a string"},
      {"stance not a number", "/settings/condition", "1", "condition is not an integer"},
      {"huge number", "/settings/tdm/minutes", 1e12, "minutes is not an integer"},
      {"switch not a boolean", "/settings/common/lock_on", 1, "lock_on is not a boolean"},
      {"mask byte too large", "/settings/common/weapon_mask/3", 300,
       "weapon_mask holds a value that is no byte"},
      {"mask negative", "/settings/common/weapon_mask/3", -1,
       "weapon_mask holds a value that is no byte"},
      {"rotation too long", "/rotation", json::array({json::object()}) /* replaced below */,
       "rotation is not a list of at most 15 games"},
      {"rotation entry not an object", "/rotation/0", 3, "a rotation entry is not an object"},
      {"rotation mark not a boolean", "/rotation/0/drebin", "DP", "drebin is not a boolean"},
  };
  for (const auto& c : cases) {
    json record = valid;
    record[json::json_pointer(c.at)] = c.value;
    // Sixteen copies of a valid entry are one more than the 15 allowed, so the count is the sole
    // reason to refuse the list.
    if (std::string(c.name) == "rotation too long") {
      record["rotation"] = json::array();
      for (int i = 0; i < 16; ++i) record["rotation"].push_back(valid["rotation"][0]);
    }
    const auto read = read_settings_record(record.dump());
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.reason) << c.name;
  }
  EXPECT_EQ(read_settings_record("{\"format\":").error(), "not JSON");
}

// The reader refuses wrong types but leaves odd text and out-of-range numbers as they are.
// Bringing them within the rules happens when a session starts, as a later test shows.
TEST(HelperSettings, RecordsAreReadAsWritten) {
  json record = json::parse(settings_record(default_draft(), {}, 1));
  record["settings"]["name"] = "Name\twith a tab and far too long";
  record["settings"]["password"] = "pass word";
  record["settings"]["tdm"]["minutes"] = 500;
  const auto read = read_settings_record(record.dump());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->draft.name, "Name\twith a tab and far too long");
  EXPECT_EQ(read->draft.password.view(), "pass word");
  EXPECT_EQ(read->draft.tdm->minutes, 500);

  // The last value, 2 to the power of 32, would become 0 if the revision passed through 32 bits,
  // and 0 is refused as below 1.
  for (const std::uint64_t revision : {1ULL, 1'000'000ULL, 1'000'001ULL, 1ULL << 32}) {
    const auto stored = read_settings_record(settings_record(default_draft(), {}, revision));
    ASSERT_TRUE(stored) << revision << ": " << stored.error();
    EXPECT_EQ(stored->revision, revision);
  }
}

TEST(HelperSettings, PathFromTheEnvironment) {
  struct Case {
    const char* explicit_path;
    const char* state_home;
    const char* home;
    std::string path;
  };
  // The order is the explicit path, then the state folder, then the home folder. An empty explicit
  // path counts as unset, a relative state folder is passed over for the home folder, and with
  // none of them the result is an empty path.
  const std::vector<Case> cases = {
      {"/srv/gui.json", "/state", "/home/a", "/srv/gui.json"},
      {"", "/state", "/home/a", "/state/tessarin/gui-session.json"},
      {nullptr, "relative/state", "/home/a", "/home/a/.local/state/tessarin/gui-session.json"},
      {nullptr, nullptr, "/home/a", "/home/a/.local/state/tessarin/gui-session.json"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_path(c.explicit_path, c.state_home, c.home), c.path) << c.path;
  }
}

// A store as the helper makes one: the shared settings file and one
// operator's file of unapplied changes beside it.
SettingsStore operator_store(const std::string& folder, const std::string& account = "brask") {
  return SettingsStore(folder + "/settings.json", folder + "/" + draft_file_name(account));
}

// The callers here have the room page open, and the row numbers in apply_from_room count on the
// room still being shown after "back". A failed ASSERT in there ends that helper function alone,
// so the calling test goes on to its own checks.
void apply(SessionDriver& d) {
  d.send("back");
  d.apply_from_room();
}

// What "Apply" sends to the host is what a restarted helper starts from, and
// what was changed after it comes back as unapplied changes.
TEST(HelperSettings, AppliedSettingsSurviveARestartAndUnappliedOnesAreRestored) {
  ScratchFolder folder;
  const SettingsStore store = operator_store(folder.path());
  json applied_draft;
  json applied_rotation;
  json unapplied_draft;
  {
    // The inner block destroys the first session before the second one starts, so what the second
    // knows has come from the files.
    SessionDriver d(store);
    d.edit_room();
    d.select(4);
    d.send("confirm");
    d.select(2);  // delete the third game
    d.send("confirm");
    // Row 2 is now Delete Game on the page of actions for the chosen game; the row 2 selected
    // before it was the third game in the rotation.
    d.select(2);
    d.send("confirm");
    // The rotation holds up to 15 games in rows 0 to 14, so row 15 is the way on to the settings
    // page, however many games there are.
    d.select(15);
    d.send("confirm");
    d.select(2);
    d.send("confirm");  // Apply
    ASSERT_FALSE(d.reply().contains("error")) << d.error();
    applied_draft = d.draft();
    applied_rotation = d.menu()["rotation"];
    d.clock().advance(2000);
    d.poll();
    // Two steps back lead from the settings page over the rotation to the room, where row 2 is the
    // stance. It goes from 1, set by edit_room, to 2.
    d.send("back");
    d.send("back");
    d.select(2);
    d.send("right");  // changed after Apply
    unapplied_draft = d.draft();
    EXPECT_NE(unapplied_draft, applied_draft);
  }
  EXPECT_EQ(read_text(folder.path() + "/settings.json").find("pw42") != std::string::npos, true)
      << "the host needs the password; the file is for its owner only";
  struct stat info {};
  ASSERT_EQ(::stat(store.draft_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "unapplied changes hold the password too";

  SessionDriver restarted(store);
  EXPECT_EQ(restarted.draft(), unapplied_draft);
  EXPECT_EQ(restarted.draft()["name"], "Tessarin Two");
  EXPECT_EQ(restarted.draft()["password_length"], 4);
  EXPECT_EQ(restarted.draft()["condition"], 2);
  EXPECT_EQ(restarted.menu()["rotation"], applied_rotation);
  EXPECT_EQ(restarted.menu()["rotation"].size(), 2u);
  // The Apply stored revision 2 with stance 1, while the restored draft has stance 2. The edit
  // made after the Apply therefore sits in the draft file and has not touched the shared settings.
  EXPECT_EQ((*store.load())->revision, 2u) << "revision 2 is saved";
  EXPECT_NE(restarted.menu()["base_revision"], restarted.reply()["host"]["applied_revision"])
      << "the draft is shown as not applied";
  EXPECT_EQ(restarted.menu()["notice"], "Unapplied changes restored");

  // Applied, they are simply the settings: no notice, no draft file.
  apply(restarted);
  restarted.clock().advance(2000);
  restarted.poll();
  // Applying the restored draft takes the next number, 3. The driver was given no game host, so
  // the notice speaks of saving alone.
  EXPECT_EQ(restarted.menu()["base_revision"], 3);
  EXPECT_EQ((*store.load())->revision, 3u);
  EXPECT_EQ(restarted.menu()["notice"],
            "Settings saved as revision 3; no game host is configured, so no game was changed")
      << "no word of restored changes any more";
  EXPECT_FALSE(std::filesystem::exists(store.draft_path()));
  // With the draft file gone, a third start reads stance 2 from the settings themselves and has
  // nothing to announce.
  SessionDriver again(store);
  EXPECT_EQ(again.draft()["condition"], 2);
  EXPECT_FALSE(again.menu().contains("notice"));
}

TEST(HelperSettings, AnUnreadableFileIsReportedUntilAnApplyKeepsItAside) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/settings.json";
  std::ofstream(path) << "{ half a record";
  SessionDriver d{operator_store(folder.path())};
  EXPECT_EQ(d.draft()["name"], "Tessarin");
  const std::string shown = d.error();
  // rfind with position 0 tests for a prefix, so the message may go on after the reason.
  EXPECT_EQ(shown.rfind("The settings file " + path + " is not valid: not JSON", 0), 0u) << shown;
  // Neither a minute passing nor a key press may clear the message or touch the broken file; the
  // text read back below must be the original.
  d.clock().advance(60'000);
  d.poll();
  d.send("down");
  EXPECT_EQ(d.error(), shown) << "said until an Apply succeeds";
  EXPECT_EQ(read_text(path), "{ half a record");

  apply(d);
  EXPECT_EQ(d.error(), "");
  std::vector<std::string> aside;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("settings.json.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  // Only the length of the name is compared. The time in the sample need not match the test clock,
  // which has moved on by 60 s.
  EXPECT_EQ(aside[0].size(), std::string("settings.json.unreadable-20260307T100500Z").size())
      << aside[0];
  EXPECT_EQ(read_text(folder.path() + "/" + aside[0]), "{ half a record");
  EXPECT_TRUE(SettingsStore(path).load()) << "a new, valid file";
}

// Values read back that today's rules would change are shown changed, as a
// draft that only the operator's Apply makes the settings.
TEST(HelperSettings, StoredValuesOutsideTheRulesAreShownChangedAndNotApplied) {
  ScratchFolder folder;
  const SettingsStore store = operator_store(folder.path());
  Draft draft = default_draft();
  draft.name = "Name\twith a tab and far too long";
  draft.password = SecretString("pass word");
  draft.condition = 9;
  draft.tdm->minutes = 500;
  draft.common->team_kill_limit = -4;
  ASSERT_TRUE(store.save(draft, default_rotation(), 7));
  // The exact bytes are kept to show later that starting a session and moving the selection do not
  // rewrite the file.
  const std::string written = read_text(store.path());

  SessionDriver d(store);
  // The tab is dropped and the rest cut to 16 characters. The password loses its space, going from
  // 9 characters to 8, and the numbers move to the nearest limit: 9 to 4, 500 to 99 and -4 to 0.
  EXPECT_EQ(d.draft()["name"], "Namewith a tab a");
  EXPECT_EQ(d.draft()["password_length"], 8);
  EXPECT_EQ(d.draft()["condition"], 4);
  EXPECT_EQ(d.draft()["tdm"]["minutes"], 99);
  EXPECT_EQ(d.draft()["common"]["team_kill_limit"], 0);
  EXPECT_EQ((*store.load())->revision, 7u);
  EXPECT_NE(d.menu()["base_revision"], 7) << "what is shown is not what is stored";
  EXPECT_EQ(d.menu()["notice"],
            "The stored settings break today's rules and are shown changed (password, "
            "common.team_kill_limit, condition, name, tdm.minutes); Apply to keep the changes");
  d.send("down");
  EXPECT_EQ(read_text(store.path()), written) << "nothing changes without the operator's Apply";

  apply(d);
  const auto stored = store.load();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->revision, 8u);
  EXPECT_EQ((*stored)->draft.password.view(), "password");
  EXPECT_EQ((*stored)->draft.tdm->minutes, 99);
}

// A save that fails claims nothing: the draft stays unapplied, the reason
// stays shown, and neither the applied settings nor the changes are lost.
TEST(HelperSettings, AnApplyThatCannotBeSavedIsNotReportedApplied) {
  // Declared before the sessions, so it is unmounted after they are destroyed.
  SmallFileSystem disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const SettingsStore store = operator_store(disk.path());
  {
    SessionDriver d(store);
    // Nothing was changed before this Apply, yet it still stores a new revision, 2. That is the
    // state the failed Apply must leave intact.
    apply(d);
    d.clock().advance(2000);
    EXPECT_EQ(d.poll()["menu"]["base_revision"], 2);
    d.send("back");
    d.send("back");
    d.select(2);
    d.send("right");  // stance 1, kept as an unapplied change

    // The disk is filled after the stance change has been kept, so the draft file already holds
    // stance 1 when writing starts to fail.
    disk.fill();
    apply(d);
    const std::string error = d.error();
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    for (int second = 0; second < 10; ++second) {
      d.clock().advance(1000);
      d.poll();
      EXPECT_EQ(d.error(), error) << "still shown after " << second + 1 << " s";
      EXPECT_EQ(d.menu()["base_revision"], 2);
      EXPECT_EQ((*store.load())->revision, 2u);
      EXPECT_EQ(d.menu().value("notice", ""), "Not applied: " + error)
          << "the Apply says it failed";
    }
    d.send("back");
    EXPECT_EQ(d.error(), "") << "gone once the operator moves on";
    EXPECT_EQ((*store.load())->revision, 2u) << "the applied settings are intact";
  }
  // The disk is still full here, so restoring the draft must work without free space.
  SessionDriver restarted(store);
  EXPECT_EQ(restarted.draft()["condition"], 1) << "the change is not lost";
  EXPECT_EQ(restarted.menu()["notice"], "Unapplied changes restored");
  disk.empty();
  apply(restarted);
  EXPECT_EQ(restarted.error(), "");
  // The failed Apply used up no number: the next one that succeeds is 3, directly after 2.
  EXPECT_EQ((*store.load())->revision, 3u);
  EXPECT_EQ((*store.load())->draft.condition, 1);
}

// Operator A applies a stance change; operator B, started earlier, deletes a
// game and applies on top of the older revision: refused and said, with B's
// draft kept to be applied again on purpose. An operator who changed nothing
// simply sees A's settings.
TEST(HelperSettings, AnApplyOnTopOfAnOlderRevisionIsRefused) {
  ScratchFolder folder;
  // All three sessions start before anything is applied, so they share the same starting revision.
  // The refusal below depends on this.
  SessionDriver a(operator_store(folder.path(), "ana"));
  SessionDriver b(operator_store(folder.path(), "bo"));
  SessionDriver idle(operator_store(folder.path(), "cy"));

  b.select(4);
  b.send("confirm");
  b.send("confirm");
  b.select(2);  // Delete Game
  b.send("confirm");
  ASSERT_EQ(b.menu()["rotation"].size(), 2u);
  b.select(15);
  b.send("confirm");
  // B stops with Apply selected, so that a single "confirm" after A's Apply sends it.
  b.select(2);

  a.select(2);
  a.send("right");
  apply(a);
  EXPECT_EQ(a.menu()["base_revision"], 2);

  b.send("confirm");  // Apply, on top of revision 1
  EXPECT_EQ(b.menu()["notice"],
            "Not applied: another operator applied revision 2 meanwhile. Your changes are kept; "
            "Apply again to replace those settings");
  EXPECT_NE(b.menu()["base_revision"], 2);
  EXPECT_EQ(b.menu()["rotation"].size(), 2u) << "B's draft is kept";
  // A store opened on the shared file alone shows what is applied, apart from any operator's
  // draft. Three games mean that B's deletion did not get through.
  auto stored = SettingsStore(folder.path() + "/settings.json").load();
  EXPECT_EQ((*stored)->revision, 2u) << "what is applied now is A's";
  EXPECT_EQ((*stored)->draft.condition, 1) << "A's change is still there";
  EXPECT_EQ((*stored)->rotation.size(), 3u);

  // A poll is enough for a session without changes to take over the new settings and their
  // revision.
  idle.poll();
  EXPECT_EQ(idle.draft()["condition"], 1) << "an untouched session follows what is applied";
  EXPECT_EQ(idle.menu()["base_revision"], 2);

  a.send("back");
  a.send("back");
  a.select(2);
  a.send("right");  // A goes on editing

  // The selection is still on Apply. B has now been told of revision 2, so the same key press goes
  // through and stores revision 3 with B's two games.
  b.send("confirm");  // Apply again, on purpose
  EXPECT_EQ(b.error(), "");
  EXPECT_EQ(b.menu()["base_revision"], 3);
  stored = SettingsStore(folder.path() + "/settings.json").load();
  EXPECT_EQ((*stored)->revision, 3u);
  EXPECT_EQ((*stored)->rotation.size(), 2u);
  // A has stance 2 unapplied, so the poll brings a notice and leaves the draft and its base
  // revision 2 alone, while the idle session moves on to B's rotation.
  a.poll();
  EXPECT_EQ(a.menu()["base_revision"], 2) << "A's draft stays on the revision it started from";
  EXPECT_EQ(a.draft()["condition"], 2) << "A's edits are A's";
  EXPECT_EQ(a.menu()["notice"],
            "Another operator applied revision 3; Apply would replace those settings with yours");
  idle.poll();
  EXPECT_EQ(idle.menu()["rotation"].size(), 2u);
}

}  // namespace
}  // namespace tessarin::helper
