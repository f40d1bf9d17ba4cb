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

TEST(ProductDocument, AKeyPressReachesTheHelperAsAStampedEvent) {
  const std::string name = "document_key";
  auto environment = ssh_stand_in(scratch_folder(name + "_ssh"), SshStandIn::helper);
  const std::string log = scratch_folder(name + "_events") + "/events.jsonl";
  environment["GUI_SESSION_EVENT_LOG"] = log;
  auto session = Session::start(product_program, name, environment);
  ASSERT_TRUE(session) << session.error();

  // The title names the account once the first reply has been applied.
  auto window =
      session->display.wait_for_title(session->program.pid(), "Tessarin · brask · host", 60s);
  ASSERT_TRUE(window) << window.error();
  ASSERT_TRUE(session->display.press_key(window->id, "x"));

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

}  // namespace
}  // namespace tessarin::e2e
