// The checker against whole helpers: the reference helper (directly, with a UI
// bundle, and through the system ssh client to a real sshd), the minimal
// Python helper, and broken helpers that each break one rule.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "host/ui_bundle/validate.h"
#include "tessarin/settings.h"
#include "tests/support/base64.h"
#include "tests/support/process.h"
#include "tests/support/ssh_server.h"

namespace {

using nlohmann::json;

// One checker run as the tests see it. status stays -1 and report stays null when the run could
// not be started.
struct Outcome {
  int status = -1;
  json report;

  std::set<std::string> failed() const {
    std::set<std::string> names;
    for (const auto& rule : report["rules"]) {
      if (rule["result"] == "FAIL") names.insert(rule["rule"].get<std::string>());
    }
    return names;
  }
  // Returns a reference into report, good only as long as this Outcome lives. A missing rule
  // throws, which fails the test at once.
  const json& rule(const std::string& name) const {
    for (const auto& entry : report["rules"]) {
      if (entry["rule"] == name) return entry;
    }
    throw std::runtime_error("no rule " + name);
  }
  // Left as JSON text, since the tests only look for words in it.
  std::string notes(const std::string& name) const { return rule(name)["notes"].dump(); }
};

// Makes one shell word; the text must hold no single quote of its own.
std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

std::string scratch(const std::string& name) {
  // The process id keeps test processes that run side by side apart. Removing the folder first
  // clears what an earlier process with the same id left behind.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("gui-session-check-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// Runs the checker with a short walk and tour; `command` is already quoted.
Outcome check(const std::string& command, const std::string& options = "") {
  // popen hands this line to the shell, so command may bring its own variables and arguments. What
  // follows the bare -- is the helper to run, which is why options must come before it.
  const std::string line = quoted(GUI_SESSION_CHECK_PATH) +
                           " --json --events 80 --walk-events 1500 " + options + " -- " + command +
                           " 2>/dev/null";
  Outcome outcome;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::string text;
  char chunk[65536];
  // One fread returns at most a chunk, so it reads on until 0, the end of the output, before
  // pclose closes the stream and collects the status.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    text.append(chunk, got);
  const int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // With exceptions off, output that is not JSON gives a discarded value, which is not an object,
  // so the is_object assertions catch it.
  outcome.report = json::parse(text, nullptr, false);
  return outcome;
}

// The variables are set through env, for this command only, so each test can have its own settings
// file. Without a bundle that variable is not set by this command.
std::string reference_helper(const std::string& folder, const std::string& bundle = "") {
  std::string command = "env GUI_SESSION_SETTINGS=" + quoted(folder + "/settings.json");
  if (!bundle.empty()) command += " GUI_SESSION_UI_BUNDLE=" + quoted(bundle);
  return command + " " + quoted(GUI_SESSION_PATH);
}

std::string python(const std::string& script) {
  return "python3 " + quoted(std::string(TESSARIN_SOURCE_DIR) + "/" + script);
}

TEST(CheckReferenceHelper, ConformsAndReachesEveryKindOfPage) {
  const auto outcome = check(reference_helper(scratch("reference")));
  ASSERT_TRUE(outcome.report.is_object());
  EXPECT_EQ(outcome.status, 0) << outcome.report.dump(2);
  EXPECT_TRUE(outcome.failed().empty());
  // The settings pages, the rotation and catalog screens over it, all found
  // by following the states alone.
  const std::string pages = outcome.notes("pages");
  for (const char* page : {"room", "settings", "tdm", "common", "rotation", "catalog screens"}) {
    EXPECT_NE(pages.find(page), std::string::npos) << page << " in " << pages;
  }
  // A rule that was never checked does not count as failed, so the empty set above is not enough:
  // the counts show that these rules were put to the test.
  for (const char* rule : {"selection", "stale_context", "bad_events", "hostile_lines"}) {
    EXPECT_GT(outcome.rule(rule)["checks"].get<int>(), 0) << rule;
  }
}

// A helper configured as on a server, with an apply command that records each
// run; the checker's walk and tour reach the Apply rows again and again.
struct ConfiguredHelper {
  std::string folder;
  std::string command;

  explicit ConfiguredHelper(const std::string& name) : folder(scratch(name)) {
    const std::string record = folder + "/record-apply";
    const bool written =
        tessarin::testing::write_file(
            record, "#!/bin/sh\necho \"$@\" >>" + quoted(folder + "/applies") + "\n", 0755) &&
        tessarin::testing::write_file(
            folder + "/gui-session.conf",
            "store_folder = " + folder + "/store\n" + "apply_command = " + record + "\n", 0644);
    if (!written) throw std::runtime_error("cannot write the helper's configuration");
    std::filesystem::create_directories(folder + "/store");
    command = "env GUI_SESSION_CONFIG=" + quoted(folder + "/gui-session.conf") + " " +
              quoted(GUI_SESSION_PATH);
  }

  std::size_t applies() const {
    std::ifstream file(folder + "/applies");
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  }
};

TEST(CheckReferenceHelper, NeverAppliesUnlessAllowed) {
  const ConfiguredHelper helper("apply");
  const auto outcome = check(helper.command, "--seed 7");
  EXPECT_EQ(outcome.status, 0) << outcome.report.dump(2);
  EXPECT_EQ(helper.applies(), 0u) << "the checker ran the game host's apply command";
  // The report says which steps it left out.
  const std::string notes = outcome.notes("tour");
  EXPECT_NE(notes.find("settings row 2 \\\"Apply\\\""), std::string::npos) << notes;
  EXPECT_NE(notes.find("tdm row 4 \\\"Apply\\\""), std::string::npos) << notes;

  // On a scratch instance the switch takes them, and the command runs.
  const ConfiguredHelper scratch_instance("apply-allowed");
  const auto allowed = check(scratch_instance.command, "--seed 7 --allow-apply");
  EXPECT_EQ(allowed.status, 0) << allowed.report.dump(2);
  EXPECT_GT(scratch_instance.applies(), 0u);
}

TEST(CheckReferenceHelper, ValidatesTheBundleItOffers) {
  const std::string folder = scratch("bundle");
  const std::string page = "<!doctype html><title>Tessarin</title>";
  const auto digest = tessarin::host::sha256_hex(page);
  const std::string hex(digest.data(), digest.size());
  // The version is the digest of this manifest: name, zero byte, hex digest, newline. The zero is
  // added as a char because a string literal would be read only up to it. Changing the page
  // changes its digest, and with it the version.
  const std::string manifest = std::string("index.html") + '\0' + hex + "\n";
  const auto version = tessarin::host::sha256_hex(manifest);
  const json bundle = {
      {"protocol", 1},
      {"version", std::string(version.data(), version.size())},
      {"files", {{"index.html", {{"data", tessarin::testing::base64_of(page)}, {"sha256", hex}}}}}};
  ASSERT_TRUE(tessarin::testing::write_file(folder + "/bundle.json", bundle.dump(), 0644));

  const auto outcome = check(reference_helper(folder, folder + "/bundle.json"));
  EXPECT_EQ(outcome.status, 0) << outcome.report.dump(2);
  // Offered to a program without it, not offered again to one that holds it.
  EXPECT_EQ(outcome.rule("ui")["checks"], 2);
  EXPECT_NE(outcome.notes("ui").find("with 1 files"), std::string::npos) << outcome.notes("ui");
}

TEST(CheckReferenceHelper, ConformsThroughTheSystemSshClient) {
  TESSARIN_REQUIRE_SSHD();
  auto server = tessarin::testing::SshServer::start();
  ASSERT_TRUE(server) << server.error();
  const std::string target =
      std::string(tessarin::settings::ssh_account) + "@" + tessarin::settings::ssh_host;
  // Nothing may wait for input here: BatchMode and sudo's -n fail instead of asking for a
  // password. -T asks for no terminal, which could alter the lines passing through.
  const std::string command = "ssh -F " + quoted((*server)->ssh_config_path()) +
                              " -T -o BatchMode=yes " + target +
                              " sudo -n -H -u valdrin -- gui-session";
  const auto outcome = check(command);
  EXPECT_EQ(outcome.status, 0) << outcome.report.dump(2) << "\nsshd:\n" << (*server)->log();
  // A good report alone would not show that the session went through this server.
  EXPECT_FALSE((*server)->received_commands().empty());
}

TEST(CheckMinimalHelper, PassesTheRulesThatApplyToIt) {
  const auto outcome = check(python("helper/examples/minimal_helper.py"));
  EXPECT_EQ(outcome.status, 0) << outcome.report.dump(2);
  EXPECT_TRUE(outcome.failed().empty());
  // Two pages and no rotation picker: the walk says which pages it saw.
  EXPECT_NE(outcome.notes("pages").find("2 pages: room, settings"), std::string::npos)
      << outcome.notes("pages");
  // With no picker there is no move to judge, so the rule must read as not applicable, neither
  // passed nor failed.
  EXPECT_EQ(outcome.rule("selection")["result"], "n/a");
}

// The release feed's address is judged by the program's own rule: what the
// program fetches passes, what it refuses fails.
TEST(CheckReleaseFeed, JudgesTheAddressAsTheProgramDoes) {
  struct Case {
    const char* endpoint;
    bool accepted;
  };
  const Case cases[] = {
      {"https://releases.example/feed.json", true},
      {"HTTPS://releases.example/feed.json", true},  // the scheme is case-blind
      {"https://:@releases.example/feed.json", true},  // empty user name and password
      {"http://releases.example/feed.json", false},
      {"https://operator:secret@releases.example/feed.json", false},
      {"releases.example/feed.json", false},
  };
  for (const auto& c : cases) {
    const auto outcome = check(python("check/tests/broken/feed_at.py") + " " + quoted(c.endpoint));
    ASSERT_TRUE(outcome.report.is_object()) << c.endpoint;
    if (c.accepted) {
      EXPECT_TRUE(outcome.failed().empty()) << c.endpoint << "\n" << outcome.report.dump(2);
      EXPECT_NE(outcome.notes("native_feed").find(c.endpoint), std::string::npos) << c.endpoint;
    } else {
      EXPECT_EQ(outcome.failed(), std::set<std::string>{"native_feed"}) << c.endpoint;
    }
  }
}

struct Broken {
  const char* name;
  const char* script;
  const char* arguments;  // "@scratch@" stands for a folder of the case's own
  const char* options;    // of the checker
  const char* rule;       // the one rule it breaks
  const char* problem;    // words of the finding
};

void PrintTo(const Broken& broken, std::ostream* out) { *out << broken.name; }

class CheckBrokenHelper : public testing::TestWithParam<Broken> {};

TEST_P(CheckBrokenHelper, NamesExactlyTheRuleItBreaks) {
  const auto& broken = GetParam();
  std::string arguments = broken.arguments;
  if (const auto at = arguments.find("@scratch@"); at != std::string::npos) {
    arguments.replace(at, 9, scratch(broken.name));
  }
  const auto outcome = check(
      python(std::string("check/tests/broken/") + broken.script) + " " + arguments, broken.options);
  ASSERT_TRUE(outcome.report.is_object());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.failed(), std::set<std::string>{broken.rule}) << outcome.report.dump(2);
  const auto& findings = outcome.rule(broken.rule)["findings"];
  ASSERT_FALSE(findings.empty());
  EXPECT_NE(findings[0]["problem"].get<std::string>().find(broken.problem), std::string::npos)
      << findings[0].dump();
  EXPECT_FALSE(findings[0]["request"].get<std::string>().empty()) << findings[0].dump();
}

// The late reply is late by more than the limit, as a reply 16 s late is past
// the program's 15 s; the limit is shortened so that the case takes seconds.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckBrokenHelper,
    testing::Values(
        Broken{"no_ok", "no_ok.py", "", "", "envelope", "no boolean ok"},
        Broken{"two_lines", "two_lines.py", "", "", "framing", "more output came after the reply"},
        Broken{"stuck_revision", "stuck_revision.py", "", "", "revision", "but revision stayed"},
        Broken{"stale_applied", "stale_applied.py", "", "", "stale_context",
               "meant for an earlier state"},
        Broken{"wrong_digest", "wrong_digest.py", "", "", "ui",
               "index.html: UI asset hash mismatch"},
        Broken{"slow_ready", "slow_ready.py", "", "", "latency", "no reply within 15 s"},
        Broken{"growing_context", "growing_context.py", "", "", "request_limit",
               "over the program's limit of 8191 bytes"},
        Broken{"selection_past_rows", "selection_past_rows.py", "", "", "selected",
               "selected 3 is not a row of page \"settings\", which has rows 0 to 2"},
        Broken{"bom_every_40th", "bom_every_40th.py", "", "", "envelope", "byte-order mark"},
        Broken{"exits_after_500", "ends_after.py", "exit", "", "lifetime", "exit status 3"},
        Broken{"aborts_after_500", "ends_after.py", "abort", "", "lifetime", "signal 6"},
        Broken{"late_once", "late_once.py", "2.5 @scratch@/late", "--reply-limit-ms 1500",
               "latency", "no reply within 1.5 s"}),
    [](const testing::TestParamInfo<Broken>& param) { return std::string(param.param.name); });

}  // namespace
