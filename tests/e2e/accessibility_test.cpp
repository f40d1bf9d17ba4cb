// The product's menus read by assistive technology: the real program with the
// reference helper behind its ssh client, on a private X server and a private
// session bus whose accessibility bus a reader (tests/e2e/accessibility/)
// walks as a screen reader would. The selected row it reads is the helper's
// selection, and it follows a key press.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/e2e/session.h"

namespace tessarin::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string reader = TESSARIN_E2E_ACCESSIBILITY_READER;

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the reader until a selected option named `name` is there; what it read.
Result<json> read_selected(const std::map<std::string, std::string>& environment,
                           const std::string& folder, const std::string& name) {
  const std::string log = folder + "/reader-" + std::to_string(std::rand()) + ".log";
  auto run = Program::start("/usr/bin/python3", "", log, environment,
                            {reader, "--until", name, "--limit", "40"});
  if (!run) return fail(run.error());
  const auto status = run->wait_for_exit(60s);
  if (!status) return fail("the reader did not finish");
  const std::string text = file_text(log);
  const auto line = text.rfind("{\"applications\"");
  if (line == std::string::npos) return fail("the reader printed no tree:\n" + text);
  json tree = json::parse(text.substr(line, text.find('\n', line) - line), nullptr, false);
  if (tree.is_discarded()) return fail("the reader's tree is not JSON:\n" + text);
  return tree;
}

TEST(ProductAccessibility, TheSelectedRowIsReadFromTheRunningProgram) {
  const std::string name = "accessibility";
  auto environment = ssh_stand_in(scratch_folder(name + "_ssh"), SshStandIn::helper);
  const std::string events = scratch_folder(name + "_events") + "/events.jsonl";
  environment["GUI_SESSION_EVENT_LOG"] = events;
  // The accessibility bus is started on demand by the session bus: a private one here.
  // The accessibility bus's socket goes under XDG_RUNTIME_DIR (else under the
  // home folder, shared with every other test): one of this test's own.
  const std::string runtime = scratch_folder(name + "_runtime");
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  environment["XDG_RUNTIME_DIR"] = runtime;
  auto bus = start_session_bus(scratch_folder(name + "_bus"), {{"XDG_RUNTIME_DIR", runtime}});
  ASSERT_TRUE(bus) << bus.error();
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address;
  auto session = Session::start(product_program, name, environment);
  ASSERT_TRUE(session) << session.error();
  auto window =
      session->display.wait_for_title(session->program.pid(), "Tessarin · brask · host", 60s);
  ASSERT_TRUE(window) << window.error() << "\n" << session->log();

  auto first = read_selected(environment, session->folder, "Game Name Tessarin");
  ASSERT_TRUE(first) << first.error();
  // The registry lists the program itself; its web view's tree is read beside it.
  EXPECT_EQ((*first)["applications"], json::array({"Tessarin-Control"})) << first->dump();
  ASSERT_EQ((*first)["lists"].size(), 1u) << first->dump();
  const json& menu = (*first)["lists"][0];
  EXPECT_EQ(menu["name"], "Create Game") << first->dump();
  EXPECT_EQ(menu["selected"], json::array({"Game Name Tessarin"})) << first->dump();
  EXPECT_EQ(menu["options"].size(), 5u) << first->dump();
  EXPECT_EQ(menu["options"][4], "Next") << first->dump();

  // The helper moves its selection on a key; the reader hears the new row.
  ASSERT_TRUE(press_until_taken(session->display, window->id, "Down", events));
  const std::string second_row = menu["options"][1].get<std::string>();
  auto second = read_selected(environment, session->folder, second_row);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["lists"][0]["selected"], json::array({second_row})) << second->dump();
}

}  // namespace
}  // namespace tessarin::e2e
