#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "helper/session.h"
#include "helper/tests/session_fixture.h"
#include "helper/tests/session_reply_check.h"

namespace tessarin::helper {

// Sends events the way the document does: each stamped with the context of
// the last reply. Every reply is checked against the state model.
class SessionDriver {
 public:
  explicit SessionDriver(std::optional<SettingsStore> store = std::nullopt,
                         std::shared_ptr<GameHost> host = nullptr,
                         std::optional<AuditLog> audit = std::nullopt, AuditOperator by = {})
      : session_(test_setup(clock_, std::move(store), std::move(host), std::move(audit),
                            std::move(by))) {
    poll();
  }

  const nlohmann::json& send(const std::string& action,
                             nlohmann::json members = nlohmann::json::object()) {
    members["action"] = action;
    members["context"] = menu()["context"];
    return send_raw(std::move(members));
  }

  const nlohmann::json& send_raw(const nlohmann::json& event) {
    auto reply = session_.handle(event);
    EXPECT_TRUE(reply) << (reply ? "" : reply.error());
    if (reply) last_ = std::move(*reply);
    expect_valid_session_reply(last_);
    return last_;
  }

  void send_all(std::initializer_list<const char*> actions) {
    for (const char* action : actions) send(action);
  }

  const nlohmann::json& select(int row) { return send("select", {{"index", row}}); }

  // On the room: " Two" added to the name, the password "pw42" typed, the
  // stance moved one step right.
  void edit_room() {
    send("confirm");
    send("insert", {{"text", " Two"}});
    send("finish");
    select(1);
    send("confirm");
    send("insert", {{"text", "pw42"}});
    send("finish");
    select(2);
    send("right");
  }

  // From the room: through the rotation to the settings page, then Apply.
  void apply_from_room() {
    select(4);
    send("confirm");
    select(15);
    send("confirm");
    ASSERT_EQ(page(), "settings");
    select(2);
    send("confirm");
  }

  const nlohmann::json& poll() {
    auto reply = session_.poll();
    EXPECT_TRUE(reply) << (reply ? "" : reply.error());
    if (reply) last_ = std::move(*reply);
    expect_valid_session_reply(last_);
    return last_;
  }

  const nlohmann::json& reply() const { return last_; }
  const nlohmann::json& menu() const { return last_["menu"]; }
  const nlohmann::json& draft() const { return last_["menu"]["draft"]; }
  std::string page() const { return menu()["page"].get<std::string>(); }
  int selected() const { return menu()["selected"].get<int>(); }
  std::string error() const { return last_.value("error", std::string()); }

  const TestClock& clock() const { return clock_; }

 private:
  TestClock clock_;
  Session session_;
  nlohmann::json last_;
};

}  // namespace tessarin::helper
