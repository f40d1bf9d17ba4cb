// The checker against whole helpers: the reference helper (directly, with a UI
// bundle, and through the system ssh client to a real sshd), the minimal
// Python helper, and broken helpers that each break one rule.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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

// One case for the test below: a helper script and the verdict the checker must reach on it.
struct Broken {
  const char* script;
  const char* rule;     // the one rule it breaks
  const char* problem;  // words of the finding
};

// GoogleTest finds this function by its name and uses it in failure messages; without it a Broken
// would be printed as raw bytes.
void PrintTo(const Broken& broken, std::ostream* out) { *out << broken.script; }

class CheckBrokenHelper : public testing::TestWithParam<Broken> {};

TEST_P(CheckBrokenHelper, NamesExactlyTheRuleItBreaks) {
  const auto& broken = GetParam();
  const auto outcome = check(python(std::string("check/tests/broken/") + broken.script));
  ASSERT_TRUE(outcome.report.is_object());
  EXPECT_EQ(outcome.status, 1);
  // Compares whole sets, so a helper that trips a second rule, or none, fails the test too. The
  // checks below then make sure that the rule failed for the expected reason.
  EXPECT_EQ(outcome.failed(), std::set<std::string>{broken.rule}) << outcome.report.dump(2);
  const auto& findings = outcome.rule(broken.rule)["findings"];
  ASSERT_FALSE(findings.empty());
  EXPECT_NE(findings[0]["problem"].get<std::string>().find(broken.problem), std::string::npos)
      << findings[0].dump();
  EXPECT_FALSE(findings[0]["request"].get<std::string>().empty()) << findings[0].dump();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CheckBrokenHelper,
    testing::Values(Broken{"no_ok.py", "envelope", "no boolean ok"},
                    Broken{"two_lines.py", "framing", "more output came after the reply"},
                    Broken{"stuck_revision.py", "revision", "but revision stayed"},
                    Broken{"stale_applied.py", "stale_context", "meant for an earlier state"},
                    Broken{"wrong_digest.py", "ui", "index.html: UI asset hash mismatch"},
                    Broken{"slow_ready.py", "latency", "no reply within 15 s"}),
    [](const testing::TestParamInfo<Broken>& param) {
      std::string name = param.param.script;
      // GoogleTest does not allow a dot in a test name, so no_ok.py becomes no_ok.
      return name.substr(0, name.find('.'));
    });

}  // namespace
