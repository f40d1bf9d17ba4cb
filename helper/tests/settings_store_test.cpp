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

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  ASSERT_TRUE(*loaded);
  const StoredSettings& stored = **loaded;
  EXPECT_EQ(stored.revision, 9u);
  EXPECT_EQ(stored.rotation, rotation);
  EXPECT_EQ(stored.draft.password.view(), "Open-Sesame");
  EXPECT_EQ(draft_reply(stored.draft), draft_reply(draft));
}

TEST(HelperSettings, FileAndFolderAreTheOwnersAndNoTemporaryStays) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/state/tessarin/settings.json";
  const SettingsStore store(path);
  ASSERT_TRUE(store.save(default_draft(), default_rotation(), 1));
  ASSERT_TRUE(store.save(default_draft(), {}, 2));

  struct stat info {};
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

TEST(HelperSettings, NoFileMeansNoSettingsYet) {
  ScratchFolder folder;
  const auto loaded = SettingsStore(folder.path() + "/none.json").load();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

TEST(HelperSettings, UnwritableFolderIsAnError) {
  ScratchFolder folder;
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

TEST(HelperSettings, StoredTextOutsideTheFieldRulesIsCutBack) {
  json record = json::parse(settings_record(default_draft(), {}, 1));
  record["settings"]["name"] = "Name\twith a tab and far too long";
  record["settings"]["password"] = "pass word";
  const auto read = read_settings_record(record.dump());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->draft.name, "Namewith a tab a");
  EXPECT_EQ(read->draft.password.view(), "password");
}

TEST(HelperSettings, PathFromTheEnvironment) {
  struct Case {
    const char* explicit_path;
    const char* state_home;
    const char* home;
    std::string path;
  };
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

// What "Apply" sends to the host is what a restarted helper starts from.
TEST(HelperSettings, AppliedSettingsSurviveARestartAndUnappliedOnesDoNot) {
  ScratchFolder folder;
  const SettingsStore store(folder.path() + "/settings.json");
  json applied_draft;
  json applied_rotation;
  {
    SessionDriver d(store);
    d.send("confirm");
    d.send("insert", {{"text", " Two"}});
    d.send("finish");
    d.select(1);
    d.send("confirm");
    d.send("insert", {{"text", "pw42"}});
    d.send("finish");
    d.select(2);
    d.send("right");
    d.select(4);
    d.send("confirm");
    d.select(2);  // delete the third game
    d.send("confirm");
    d.select(2);
    d.send("confirm");
    d.select(15);
    d.send("confirm");
    d.select(2);
    d.send("confirm");  // Apply
    ASSERT_FALSE(d.reply().contains("error")) << d.error();
    applied_draft = d.draft();
    applied_rotation = d.menu()["rotation"];
    d.select(1);
    d.send("confirm");
    d.send("right");  // changed after Apply: not kept
    EXPECT_NE(d.draft(), applied_draft);
  }
  EXPECT_EQ(read_text(folder.path() + "/settings.json").find("pw42") != std::string::npos, true)
      << "the host needs the password; the file is for its owner only";

  SessionDriver restarted(store);
  EXPECT_EQ(restarted.draft(), applied_draft);
  EXPECT_EQ(restarted.draft()["name"], "Tessarin Two");
  EXPECT_EQ(restarted.draft()["password_length"], 4);
  EXPECT_EQ(restarted.draft()["condition"], 1);
  EXPECT_EQ(restarted.menu()["rotation"], applied_rotation);
  EXPECT_EQ(restarted.menu()["rotation"].size(), 2u);
  EXPECT_EQ(restarted.menu()["base_revision"], 2);
  EXPECT_EQ(restarted.reply()["host"]["applied_revision"], 2) << "the host runs them already";
  EXPECT_FALSE(restarted.menu().contains("notice"));
}

TEST(HelperSettings, ABrokenFileGivesDefaultsAndIsLeftAlone) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/settings.json";
  std::ofstream(path) << "{ half a record";
  SessionDriver d{SettingsStore(path)};
  EXPECT_EQ(d.draft()["name"], "Tessarin");
  EXPECT_EQ(d.error(), "The settings file " + path + " is not valid: not JSON");
  EXPECT_EQ(read_text(path), "{ half a record");
}

TEST(HelperSettings, StoredValuesOutsideTheLimitsAreBroughtWithin) {
  ScratchFolder folder;
  const SettingsStore store(folder.path() + "/settings.json");
  Draft draft = default_draft();
  draft.condition = 9;
  draft.tdm->minutes = 500;
  draft.common->team_kill_limit = -4;
  ASSERT_TRUE(store.save(draft, {}, 1));
  SessionDriver d(store);
  EXPECT_EQ(d.draft()["condition"], 4);
  EXPECT_EQ(d.draft()["tdm"]["minutes"], 99);
  EXPECT_EQ(d.draft()["common"]["team_kill_limit"], 0);
}

}  // namespace
}  // namespace tessarin::helper
