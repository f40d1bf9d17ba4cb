// The product's own document with the reference helper behind the ssh client:
// keys pressed in the window reach the helper as session events.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/e2e/session.h"

namespace tessarin::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The product with the reference helper behind its ssh client, which logs
// every event it takes; once the first reply is drawn.
struct WithHelper {
  Session session;
  std::string events;    // the helper's event log
  unsigned long window;  // the product's window
};

Result<WithHelper> start_with_helper(const std::string& name) {
  auto environment = ssh_stand_in(scratch_folder(name + "_ssh"), SshStandIn::helper);
  const std::string events = scratch_folder(name + "_events") + "/events.jsonl";
  environment["GUI_SESSION_EVENT_LOG"] = events;
  auto session = Session::start(product_program, name, environment);
  if (!session) return fail(session.error());
  // The title names the account once the first reply has been applied.
  auto window =
      session->display.wait_for_title(session->program.pid(), "Tessarin · brask · host", 60s);
  if (!window) return fail(window.error() + "\n" + session->log());
  const unsigned long id = window->id;
  return WithHelper{std::move(*session), events, id};
}

TEST(ProductDocument, AKeyPressReachesTheHelperAsAStampedEvent) {
  auto run = start_with_helper("document_key");
  ASSERT_TRUE(run) << run.error();
  auto* session = &run->session;
  const std::string& log = run->events;
  ASSERT_TRUE(session->display.press_key(run->window, "x"));

  std::vector<json> events;
  for (auto waited = 0ms; waited < 10s && events.empty(); waited += 100ms) {
    std::this_thread::sleep_for(100ms);
    events = read_events(log);
  }
  ASSERT_EQ(events.size(), 1u) << session->log();
  const json& event = events[0];
  EXPECT_EQ(event["action"], "confirm") << event.dump();
  EXPECT_EQ(event["repeat"], false) << event.dump();
  EXPECT_EQ(event["sequence"], 1) << event.dump();
  EXPECT_TRUE(event["instance"].is_string() && !event["instance"].get<std::string>().empty())
      << event.dump();
  // The context of the state shown when the key was pressed.
  EXPECT_EQ(event["context"], (json{{"page", "room"}, {"revision", 1}})) << event.dump();
}

// A dead key runs through the toolkit's input method as a short composition:
// the letter it makes must reach the helper like any other typed text.
TEST(ProductDocument, ALetterMadeWithADeadKeyReachesTheHelper) {
  auto run = start_with_helper("document_dead_key");
  ASSERT_TRUE(run) << run.error();
  auto* session = &run->session;
  const std::string& log = run->events;
  const unsigned long window = run->window;
  // Confirm on the game name opens its editor, whose field takes the keys.
  ASSERT_TRUE(press_until_taken(session->display, window, "x", log));
  const auto inserted = [&] {
    std::vector<json> found;
    for (const json& event : read_events(log)) {
      if (event.value("action", "") == "insert") found.push_back(event);
    }
    return found;
  };
  // Keys that come before the editor is drawn raise nothing: typed again, as an operator would.
  std::vector<json> inserts;
  for (int attempt = 0; attempt < 5 && inserts.empty(); ++attempt) {
    ASSERT_TRUE(session->display.press_key(window, "dead_acute"));
    ASSERT_TRUE(session->display.press_key(window, "e"));
    for (auto waited = 0ms; waited < 2s && inserts.empty(); waited += 50ms) {
      std::this_thread::sleep_for(50ms);
      inserts = inserted();
    }
  }
  ASSERT_EQ(inserts.size(), 1u) << session->log();
  // The log keeps no typed text, only its length in bytes: "é" is two, a bare "e" one.
  EXPECT_EQ(inserts[0]["text_length"], 2) << inserts[0].dump();
}

}  // namespace
}  // namespace tessarin::e2e
