// The test page drives the real command channel, asset origin and content
// security policy of the program and reports in the window title.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "tessarin/settings.h"
#include "tessarin/ssh_client_options.h"
#include "tests/e2e/session.h"
#include "tests/support/process.h"

namespace tessarin::e2e {
namespace {

using nlohmann::json;

// Every case runs the page in a process of its own. Unless a case brings its
// own, the ssh stand-in fails at once, as an unreachable server would.
json run_page(const std::string& test_name, std::map<std::string, std::string> environment = {}) {
  if (environment.empty()) {
    environment = ssh_stand_in(scratch_folder(test_name + "_ssh"), SshStandIn::refuse);
  }
  auto session = Session::start(page_program, test_name, environment);
  if (!session) ADD_FAILURE() << session.error();
  if (!session) return json();
  auto report = session->page_report();
  if (!report) ADD_FAILURE() << report.error();
  if (!report) return json();
  EXPECT_EQ(report->value("marker", false), true) << "the page found no host marker";
  return *report;
}

const json null_answer = {{"ok", true}, {"value", nullptr}};

TEST(PageCommands, ResumeIsNullAtStartAndReturnsTheDraftOnceAfterAReload) {
  const json report = run_page("resume");
  ASSERT_TRUE(report.contains("stored")) << report.dump(2);
  const json& stored = report["stored"];
  ASSERT_EQ(stored.value("ok", false), true) << stored.dump(2);
  ASSERT_TRUE(stored["value"].contains("commands")) << stored.dump(2);
  EXPECT_EQ(stored["value"]["commands"]["resume_at_start"], null_answer);
  EXPECT_EQ(report["resume_again"], null_answer);
}

TEST(PageCommands, AFailedUpdatesReasonIsHandedToTheFirstDocumentOnce) {
  const std::string name = "failed_update";
  auto environment = ssh_stand_in(scratch_folder(name + "_ssh"), SshStandIn::refuse);
  // What the installer leaves in the runtime folder before it starts the old program again.
  const std::string runtime = scratch_folder(name + "_runtime");
  const std::string status = runtime + "/tessarin-control-update.status";
  std::ofstream(status) << "The Tessarin Control update 0.2.0 needs an administrator; "
                           "the request was <b>dismissed</b>\n";
  environment["XDG_RUNTIME_DIR"] = runtime;

  const json report = run_page(name, environment);
  const json& commands = report["stored"]["value"]["commands"];
  ASSERT_TRUE(commands.is_object()) << report.dump(2);
  EXPECT_EQ(commands["update_notice_at_start"],
            (json{{"ok", true},
                  {"value", "The Tessarin Control update 0.2.0 needs an administrator; "
                            "the request was <b>dismissed</b>"}}));
  // The reloaded document, and the next start, get nothing.
  EXPECT_EQ(report["update_notice_again"], null_answer);
  EXPECT_FALSE(std::filesystem::exists(status));
}

TEST(PageCommands, ArgumentsAreCheckedBeforeAnyBodyRuns) {
  const json report = run_page("arguments");
  const json& commands = report["stored"]["value"]["commands"];
  ASSERT_TRUE(commands.is_object()) << report.dump(2);

  // Each rejection names the argument; none is a body's own answer.
  const std::vector<std::pair<std::string, std::string>> rejected = {
      {"unknown_command", "Unknown command: no_such_command"},
      {"controller_without_mode", "controller_state: missing argument mode"},
      {"controller_mode_not_string", "controller_state: argument mode must be a string"},
      {"probe_without_host", "probe: missing argument host"},
      {"probe_port_too_large", "probe: argument port must be an integer from 0 to 65535"},
      {"probe_port_fraction", "probe: argument port must be an integer from 0 to 65535"},
      {"connect_without_endpoint", "connect: missing argument endpoint"},
      {"request_without_value", "request: missing argument value"},
      {"handoff_without_draft", "handoff: missing argument draft"},
      {"arguments_not_object", "disconnect: arguments must be a JSON object"},
  };
  for (const auto& [call, text] : rejected) {
    const json expected = {{"ok", false}, {"error", text}, {"type", "string"}};
    EXPECT_EQ(commands[call], expected) << call;
  }
  EXPECT_THAT(commands["connect_endpoint_incomplete"].value("error", ""),
              ::testing::StartsWith("connect: argument endpoint: "));

  // With good arguments the bodies do run and answer.
  // No pads are attached where these tests run.
  const auto none = [](const char* backend) {
    return json{{"backend", backend}, {"connected", false}, {"buttons", json::array()}};
  };
  json no_pad = none("native");
  no_pad["xinput"] = none("xinput");
  no_pad["dinput"] = none("dinput");
  EXPECT_EQ(commands["controller_with_mode"], (json{{"ok", true}, {"value", no_pad}}));
  const json not_connected = {{"ok", false}, {"error", "Not connected"}, {"type", "string"}};
  EXPECT_EQ(commands["request_not_connected"], not_connected);
  EXPECT_EQ(commands["disconnect_empty"], null_answer);
}

TEST(PagePolicy, BlocksInlineAndForeignScriptsFramesObjectsAndForeignFetch) {
  const json report = run_page("policy");
  EXPECT_EQ(report["inline_script_ran"], false);
  EXPECT_EQ(report["foreign_script_ran"], false);
  EXPECT_EQ(report["eval_ran"], false);
  EXPECT_TRUE(report["foreign_fetch"].contains("failed")) << report["foreign_fetch"].dump();

  // Each blocked load was reported under the directive that blocks it.
  const std::vector<std::pair<std::string, std::string>> blocked = {
      {"inline", "script-src-elem"},
      {"https://example.invalid/foreign.js", "script-src-elem"},
      {"eval", "script-src"},
      {"tessarin://app/index.html", "frame-src"},
      {"tessarin://app/plugin.svg", "object-src"},
      {"https://example.invalid/data.json", "connect-src"},
  };
  for (const auto& [what, directive] : blocked) {
    const json expected = {{"blocked", what}, {"directive", directive}};
    EXPECT_THAT(report["violations"], ::testing::Contains(expected)) << what;
  }
}

TEST(PageOrigin, ServesTypesPolicyAndARealNotFound) {
  const json report = run_page("origin");
  const std::string policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob:; connect-src tessarin://app; object-src 'none'; "
      "frame-src 'none'";
  const std::vector<std::pair<std::string, std::string>> served = {
      {"page", "text/html; charset=utf-8"},
      {"script", "text/javascript; charset=utf-8"},
      {"image", "image/svg+xml"},
  };
  for (const auto& [name, type] : served) {
    const json& answer = report[name];
    EXPECT_EQ(answer["status"], 200) << name;
    EXPECT_EQ(answer["type"], type) << name;
    EXPECT_EQ(answer["cache"], "no-store") << name;
    EXPECT_EQ(answer["policy"], policy) << name;
  }
  EXPECT_EQ(report["missing"]["status"], 404);
  EXPECT_EQ(report["secure_context"], true);
  EXPECT_EQ(report["random_uuid"], true);
  EXPECT_EQ(report["marker_writable"], false);
}

// The document's plain text is drawn with Liberation Sans, which the package
// depends on: installed, it is the face the web view finds, and Arial, which
// the style names next for other platforms, keeps the same widths here.
TEST(PageText, LiberationSansIsInstalledAndArialHasItsWidths) {
  const json report = run_page("text");
  const json& widths = report["text_widths"];
  ASSERT_TRUE(widths.is_object()) << report.dump(2);
  std::cout << "text widths in the web view: " << widths.dump() << "\n";
  EXPECT_EQ(widths["arial"], widths["liberation"]);
  EXPECT_NE(widths["liberation"], widths["serif"]);
  EXPECT_NE(widths["liberation"], widths["monospace"]);
  // The web view takes its system faces from fontconfig.
  auto match = testing::run_command({"fc-match", "-f", "%{family}", "Liberation Sans"});
  ASSERT_TRUE(match) << match.error();
  EXPECT_EQ(*match, "Liberation Sans");
}

TEST(PageLink, ReachesTheHelperThroughTheSshClientAndReportsTheUpdateCheck) {
  const std::string ssh = scratch_folder("link_helper_ssh");
  const json report = run_page("link_helper", ssh_stand_in(ssh, SshStandIn::helper));
  const json& link = report["link"];
  ASSERT_TRUE(link.is_object()) << report.dump(2);

  EXPECT_EQ(link["auto_connect"].value("ok", false), true) << link.dump(2);
  EXPECT_EQ(link["request"].value("ok", false), true) << link.dump(2);
  EXPECT_THAT(link["request"]["members"], ::testing::Contains("menu")) << link.dump(2);
  // The helper has no newer bundle; the exchange still ends with "idle".
  EXPECT_EQ(link["sync_ui"], (json{{"ok", true}, {"value", false}}));
  EXPECT_EQ(link["events"], json::array({{{"phase", "idle"}}}));
  EXPECT_EQ(link["disconnect"], null_answer);
  EXPECT_EQ(link["request_after_disconnect"],
            (json{{"ok", false}, {"error", "Not connected"}, {"type", "string"}}));

  // Each ssh client started exactly as the program always starts it: the one
  // it starts while the page loads (unless the probe's disconnect, before any
  // auto_connect, dropped it before it ran), then the one auto_connect started.
  std::vector<std::string> expected(settings::ssh_client_options.begin(),
                                    settings::ssh_client_options.end());
  expected.push_back(std::string(settings::ssh_account) + "@" + settings::ssh_host);
  expected.push_back(std::string("sudo -n -H -u ") + settings::sudo_account + " -- " +
                     settings::helper_path);
  const auto calls = ssh_calls(ssh);
  EXPECT_TRUE(calls.size() == 1 || calls.size() == 2) << calls.size() << " ssh clients";
  for (const auto& call : calls) EXPECT_EQ(call, expected);
}

TEST(PageLink, AnUnreachableServerLeavesTheSlotEmptyAndSendsNoEvent) {
  const json report = run_page("link_refused");
  const json& link = report["link"];
  ASSERT_TRUE(link.is_object()) << report.dump(2);
  EXPECT_EQ(link["auto_connect"].value("ok", true), false) << link.dump(2);
  EXPECT_THAT(link["auto_connect"].value("error", ""), ::testing::Not(::testing::IsEmpty()));
  const json not_connected = {{"ok", false}, {"error", "Not connected"}, {"type", "string"}};
  EXPECT_EQ(link["request"], not_connected);
  EXPECT_EQ(link["sync_ui"], not_connected);
  EXPECT_EQ(link["events"], json::array());
}

}  // namespace
}  // namespace tessarin::e2e
