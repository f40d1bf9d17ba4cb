// The window thread never waits for the network: while an exchange with a
// helper that drips its answer runs, the commands that the window thread
// handles still answer at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/commands.h"
#include "host/shell/tests/recording_sink.h"
#include "tests/support/ssh_server.h"

namespace tessarin::host {
namespace {

using shell::testing::Deliveries;
using shell::testing::recording_reply;
using tessarin::testing::SshServer;
using tessarin::testing::SshServerOptions;
using namespace std::chrono_literals;

class NoEvents final : public HostEvents {
 public:
  void emit(std::string_view, std::string) override {}
  bool run_script(std::string_view, std::string) override { return false; }
};

// Answers the snapshot, then answers the next request one byte every 2 s.
constexpr const char* dripping_helper =
    "#!/bin/sh\n"
    "IFS= read -r line\n"
    "printf '{\"ok\":true,\"value\":\"ready\"}\\n'\n"
    "IFS= read -r line\n"
    "printf '{\"ok\":true,\"value\":\"'\n"
    "while :; do printf a; sleep 2; done\n";

TEST(WindowThread, AnswersAtOnceWhileAnExchangeDripsAndDisconnectFollowsItsEnd) {
  TESSARIN_REQUIRE_SSHD();
  auto server = SshServer::start(SshServerOptions::running(dripping_helper));
  ASSERT_TRUE(server) << server.error();

  SharedState state = make_shared_state();
  CommandTable table(state, std::make_shared<NoEvents>());
  auto deliveries = std::make_shared<Deliveries>();
  const nlohmann::json endpoint = {
      {"host", "127.0.0.1"},       {"port", (*server)->port()},
      {"username", "tessarin-test"}, {"fingerprint", (*server)->fingerprint()},
      {"password", ""},             {"key_path", (*server)->key_path()}};
  table.dispatch("connect", nlohmann::json{{"endpoint", endpoint}}.dump(),
                 recording_reply(deliveries));
  ASSERT_TRUE(deliveries->wait_for(1, 30s));
  ASSERT_EQ(deliveries->at(0).value, "\"ready\"") << deliveries->at(0).error.value_or("");

  const auto started = std::chrono::steady_clock::now();
  table.dispatch("request", R"({"value":{"op":"session"}})", recording_reply(deliveries));
  std::this_thread::sleep_for(1s);  // the exchange is dripping now

  // The window thread never waits for the exchange: each dispatch returns
  // while the exchange still holds the link, however slowly the machine runs.
  const auto exchange_over = [&] {
    for (std::size_t i = 1; i < deliveries->size(); ++i) {
      if (deliveries->at(i).error == "[Session(-9)] API timeout expired") return true;
    }
    return false;
  };
  for (std::string_view command : {"disconnect", "resume", "handoff", "disconnect"}) {
    table.dispatch(command, command == "handoff" ? R"({"draft":1})" : "{}",
                   recording_reply(deliveries));
    EXPECT_FALSE(exchange_over()) << command;
  }

  // The exchange ends at its overall deadline; the disconnects follow it.
  ASSERT_TRUE(deliveries->wait_for(6, 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 25s);
  int timed_out = 0;
  int disconnected = 0;
  for (std::size_t i = 1; i < 6; ++i) {
    const auto& delivery = deliveries->at(i);
    if (delivery.error == "[Session(-9)] API timeout expired") ++timed_out;
    if (delivery.value == "null") ++disconnected;
  }
  EXPECT_EQ(timed_out, 1);
  EXPECT_EQ(disconnected, 4);  // two disconnects, resume and handoff

  table.dispatch("request", R"({"value":{"op":"session"}})", recording_reply(deliveries));
  ASSERT_TRUE(deliveries->wait_for(7));
  EXPECT_EQ(deliveries->at(6).error, "Not connected");
}

}  // namespace
}  // namespace tessarin::host
