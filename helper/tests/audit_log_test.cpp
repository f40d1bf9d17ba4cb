// The audit trail: what each Apply writes, what it never writes, rotation,
// and the table `gui-session --history` prints.
#include "helper/audit_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/tests/session_driver.h"

namespace tessarin::helper {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A file that cannot be opened reads as empty text, not as an error, so a caller that needs
// content has to check what it got.
std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each line is parsed as a JSON document of its own, and a line that is not JSON throws and fails
// the test. A missing log gives no lines, so an index or back() is valid only once an entry was
// written.
std::vector<json> lines_of(const std::string& path) {
  std::vector<json> lines;
  std::istringstream text(read_text(path));
  for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
  return lines;
}

// Returns what the command writes to standard output; a caller that wants its errors too adds
// 2>&1. The exit status is dropped.
std::string run(const std::string& command) {
  std::string out;
  // With pclose as the deleter, the pipe is closed and the command waited for on each way out. The
  // deleter does not run for a null pipe.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
    out.append(buffer.data(), got);
  }
  return out;
}

// Has an address and a key, while the other operator in these tests has both empty; together they
// cover the members an entry may lack.
const AuditOperator brask{"brask", "192.0.2.7", "SHA256:abc"};

// From the room: name, password and stance changed, then Apply.
void change_and_apply(SessionDriver& d) {
  d.edit_room();
  d.apply_from_room();
}

TEST(HelperAudit, EachApplyIsOneLineWithTheOperatorAndTheChanges) {
  ScratchFolder folder;
  const std::string log = folder.path() + "/audit.log";
  const SettingsStore store(folder.path() + "/settings.json", folder.path() + "/draft-a.json");
  SessionDriver a(store, nullptr, AuditLog(log), brask);
  // Both sessions open before either applies, so both are based on revision 1. They share the
  // settings file but not the draft file, so neither picks up the other's unapplied changes.
  SessionDriver b(SettingsStore(store.path(), folder.path() + "/draft-b.json"), nullptr,
                  AuditLog(log), AuditOperator{"velka", "", ""});
  // B moves the stance from 0 to 1, just as A does. That is why B's refused entry lists the
  // password and the name but no condition.
  b.select(2);
  b.send("right");
  change_and_apply(a);
  b.apply_from_room();  // made on top of revision 1: refused

  const auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 2u);
  const json& saved = lines[0];
  EXPECT_EQ(saved["outcome"], "saved");
  EXPECT_EQ(saved["login"], "brask");
  EXPECT_EQ(saved["client"], "192.0.2.7");
  EXPECT_EQ(saved["key"], "SHA256:abc");
  EXPECT_EQ(saved["revision_before"], 1);
  EXPECT_EQ(saved["revision_after"], 2);
  EXPECT_EQ(saved["time"], "2026-03-07T10:05:00Z");
  // Arrays compare in order, so this fixes the order of the changes as well. The password's object
  // has a flag where the others have old and new values.
  EXPECT_EQ(saved["changes"], json::parse(R"([
      {"setting": "password", "changed": true},
      {"setting": "condition", "old": 0, "new": 1},
      {"setting": "name", "old": "Tessarin", "new": "Tessarin Two"}])"));

  const json& refused = lines[1];
  EXPECT_EQ(refused["outcome"], "refused");
  EXPECT_EQ(refused["login"], "velka");
  EXPECT_FALSE(refused.contains("client")) << "no SSH connection, no address";
  // For a refusal these are the revision B started from and the one found in the store, not one
  // that B wrote. They match the saved entry's numbers because A's Apply moved the store from 1 to
  // 2.
  EXPECT_EQ(refused["revision_before"], 1);
  EXPECT_EQ(refused["revision_after"], 2);
  EXPECT_EQ(refused["reason"], "another operator applied revision 2 first");
  // What B's Apply would have changed in what is in force (A's settings).
  EXPECT_EQ(refused["changes"], json::parse(R"([
      {"setting": "password", "changed": true},
      {"setting": "name", "old": "Tessarin Two", "new": "Tessarin"}])"));

  // The raw text is searched rather than single members, so the password would be found under
  // whatever name it was logged.
  EXPECT_EQ(read_text(log).find("pw42"), std::string::npos) << "a password's text never";
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(HelperAudit, TheGameHostsAnswerIsWhatIsLogged) {
  ScratchFolder folder;
  const std::string log = folder.path() + "/audit.log";
  const std::string script = folder.path() + "/apply";
  const SettingsStore store(folder.path() + "/settings.json", folder.path() + "/draft.json");
  // Both rounds use the same store and log. The script's exit status decides the outcome, and what
  // it prints to standard error becomes the reason.
  for (const auto& [body, outcome, reason] :
       {std::tuple{"exit 0\n", "applied", ""},
        std::tuple{"echo 'port 7777 is taken' >&2\nexit 1\n", "failed", "port 7777 is taken"}}) {
    // The temporary stream closes at the end of this statement. The script must not be open for
    // writing when it is started, or the system may refuse to run it.
    std::ofstream(script) << "#!/bin/sh\n" << body;
    ::chmod(script.c_str(), 0700);
    SessionDriver d(store,
                    std::make_shared<CommandGameHost>(std::vector<std::string>{script},
                                                      std::vector<std::string>{}, 10s),
                    AuditLog(log), brask);
    d.select(2);
    d.send("right");
    d.apply_from_room();
    // The command runs beside the session, so its result is polled for. The deadline keeps a stuck
    // command from hanging the test; when it passes, the loop just ends and the checks below
    // decide.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (d.poll()["menu"].value("notice", "") == "Applying the settings to the game host…" &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    // Only the newest entry counts, as in the second round the log still holds the first round's.
    const json last = lines_of(log).back();
    EXPECT_EQ(last["outcome"], outcome);
    // An entry without a reason compares as an empty one, which is what the successful round
    // expects.
    EXPECT_EQ(last.value("reason", ""), reason);
  }
}

// The operator's connection may end while the host takes the settings: the
// command is not cut short, and what became of it is still logged.
TEST(HelperAudit, AnApplyOutlivesTheSessionThatStartedIt) {
  ScratchFolder folder;
  const std::string log = folder.path() + "/audit.log";
  const std::string script = folder.path() + "/apply";
  // The pause keeps the command running past the end of the session's scope, and the file it
  // writes afterwards proves that it ran to its end.
  std::ofstream(script) << "#!/bin/sh\nsleep 0.3\necho took > '" << folder.path() << "/took'\n";
  ::chmod(script.c_str(), 0700);
  {
    SessionDriver d(SettingsStore(folder.path() + "/settings.json"),
                    std::make_shared<CommandGameHost>(std::vector<std::string>{script},
                                                      std::vector<std::string>{}, 10s),
                    AuditLog(log), brask);
    d.apply_from_room();
    // Shows that the command is still under way when the scope closes; otherwise the test would
    // prove nothing.
    ASSERT_EQ(d.menu()["notice"], "Applying the settings to the game host…");
  }
  // Nothing waits between the closing brace and these checks, so ending the session must itself
  // wait for the command and write the entry.
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/took"));
  const auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["outcome"], "applied");
}

TEST(HelperAudit, AFullLogIsRotatedAndTheHistoryReadsAcrossBoth) {
  ScratchFolder folder;
  const std::string log = folder.path() + "/audit.log";
  const AuditLog audit(log, 600);
  for (std::uint64_t revision = 1; revision <= 6; ++revision) {
    AuditEntry entry;
    entry.time_ms = 1'772'877'900'000 + static_cast<std::int64_t>(revision) * 60'000;
    entry.outcome = AuditOutcome::saved;
    entry.by = brask;
    entry.revision_before = revision;
    entry.revision_after = revision + 1;
    entry.changes = {{"tdm.minutes", revision, revision + 1}};
    ASSERT_TRUE(audit.write(entry));
  }
  EXPECT_LE(std::filesystem::file_size(log), 600u);
  EXPECT_LE(std::filesystem::file_size(log + ".1"), 600u);
  EXPECT_FALSE(std::filesystem::exists(log + ".2")) << "one older file is kept";

  auto last = AuditLog::last(log, 3);
  ASSERT_TRUE(last) << last.error();
  ASSERT_EQ(last->size(), 3u);
  EXPECT_EQ((*last)[0]["revision_before"], 4);
  EXPECT_EQ((*last)[2]["revision_before"], 6);
  auto all = AuditLog::last(log, 100);
  ASSERT_TRUE(all);
  EXPECT_GE(all->size(), 2u);
  EXPECT_EQ(all->back()["revision_before"], 6);
  for (std::size_t i = 1; i < all->size(); ++i) {
    EXPECT_EQ((*all)[i]["revision_before"], (*all)[i - 1]["revision_before"].get<int>() + 1)
        << "oldest first, none twice";
  }
}

// gui-session --history: a table of 100 columns a person reads: rules, maps
// and stances by name, long cells wrapped, a reason past four lines cut, and
// nothing a command wrote that could steer the terminal.
TEST(HelperAudit, HistoryPrintsTheLastEntriesAsAReadableTable) {
  ScratchFolder folder;
  const AuditLog audit(folder.path() + "/audit.log");
  AuditEntry entry;
  entry.time_ms = 1'772'877'900'000;
  entry.outcome = AuditOutcome::applied;
  entry.by = {"brask", "192.0.2.7", "SHA256:8mYc0qZ3mBq4W1g9Xr0uJb1l2f5pA7Hh3kVnRrT0eQw"};
  entry.revision_before = 1;
  entry.revision_after = 2;
  entry.changes = {{"name", "Tessarin", "Dunes at night"},
                   {"password", "changed", "changed"},
                   {"condition", 0, 2},
                   {"rotation", json::array({{{"rule", 0}, {"map", 1}, {"drebin", false}}}),
                    json::array({{{"rule", 1}, {"map", 2}, {"drebin", true}},
                                 {{"rule", 0}, {"map", 1}, {"drebin", false}}})}};
  ASSERT_TRUE(audit.write(entry));
  entry.time_ms += 60'000;
  entry.outcome = AuditOutcome::failed;
  entry.reason =
      "\x1b[31mport 7777 is taken by another game server that was started by hand and never "
      "stopped, so this one cannot bind it; stop it with systemctl, or choose another port in "
      "the game's own file\x1b[0m";
  entry.by = {"velka", "", ""};
  entry.revision_before = 2;
  entry.revision_after = 3;
  entry.changes = {{"tdm.minutes", 15, 20}};
  ASSERT_TRUE(audit.write(entry));

  const std::string helper = std::string("GUI_SESSION_CONFIG= GUI_SESSION_SETTINGS='") +
                             folder.path() + "/settings.json' " + GUI_SESSION_PATH;
  const std::string table = run(helper + " --history");
  EXPECT_EQ(table,
            "Time (UTC)           Outcome   Revision  Operator            What changed\n"
            "2026-03-07 10:05:00  applied   1 → 2     brask               name Tessarin → Dunes at "
            "night\n"
            "                                         from 192.0.2.7      password changed\n"
            "                                         SHA256:8mYc0qZ3mB…  stance Casual → Newbies "
            "Welcome\n"
            "                                                             game 1: Deathmatch on "
            "Harrow Yard →\n"
            "                                                             Team Deathmatch on "
            "Saltglass Flats (DP)\n"
            "                                                             game 2 added: Deathmatch "
            "on Harrow Yard\n"
            "2026-03-07 10:06:00  failed    2 → 3     velka               tdm.minutes 15 → 20\n"
            "                                                             why: \\x1b[31mport 7777 "
            "is taken by\n"
            "                                                             another game server that "
            "was started by\n"
            "                                                             hand and never stopped, "
            "so this one\n"
            "                                                             cannot bind it; stop it "
            "with systemctl…\n");
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    const auto characters = std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    EXPECT_LE(characters, 100) << line;
  }
  EXPECT_EQ(run(helper + " --history 1").substr(0, 10), "Time (UTC)");
  EXPECT_EQ(run(helper + " --history 1").find("brask"), std::string::npos);
  EXPECT_EQ(run(helper + " --history x 2>&1"), "usage: gui-session --history [N]\n");
}

// The fingerprint is the one ssh-keygen shows for the key sshd let in.
TEST(HelperAudit, TheKeysFingerprintIsTheOneSshShows) {
  ScratchFolder folder;
  const std::string key = folder.path() + "/key";
  // The empty passphrase keeps ssh-keygen from asking for one, which would stop the test.
  run("ssh-keygen -q -t ed25519 -N '' -f '" + key + "' >/dev/null 2>&1");
  std::istringstream public_key(read_text(key + ".pub"));
  std::string type, blob;
  ASSERT_TRUE(public_key >> type >> blob) << "ssh-keygen made no key";
  // The listing starts with the key's size in bits, so the fingerprint is the second word.
  std::istringstream listed(run("ssh-keygen -l -f '" + key + ".pub'"));
  std::string bits, expected;
  listed >> bits >> expected;
  // The text has a line for each way the operator logged in, and the password line ahead of the
  // key must be passed over.
  EXPECT_EQ(key_fingerprint("password\npublickey " + type + " " + blob + "\n"), expected);
  EXPECT_EQ(key_fingerprint("password\n"), "");
  // A key that does not decode gives an empty fingerprint, not the hash of a part of it.
  EXPECT_EQ(key_fingerprint("publickey ssh-ed25519 not*base64\n"), "");
}

}  // namespace
}  // namespace tessarin::helper
