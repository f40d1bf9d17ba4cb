#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/helper_process.h"
#include "check/report.h"

namespace tessarin::check {

std::chrono::milliseconds link_reply_limit();

struct Options {
  std::vector<std::string> command;  // the helper's command line
  std::uint64_t seed = 1;            // of the random tour
  std::size_t events = 500;          // events of the random tour
  std::size_t walk_events = 4000;    // at most this many events for the page walk
  // Whether the walk and tour may take a row that saves the settings and hands
  // them to the game host (Apply): only for a scratch instance of the helper.
  bool allow_apply = false;
  // The program's time limit for a reply; shorter only in the checker's tests.
  std::chrono::milliseconds reply_limit = link_reply_limit();
  // Told how far the tour has come (events sent, of events).
  std::function<void(std::size_t sent, std::size_t total)> progress;
};

// A reply as the checker saw it: the exchange, and the envelope when the line
// was one JSON object.
struct Reply {
  Exchange exchange;
  bool ok = false;
  nlohmann::json value;  // the value on success
  std::string error;     // the error text on failure
};

// Talks to one helper as the program does and checks every rule on the way.
class Checker {
 public:
  Checker(Options options, Report& report);
  ~Checker();
  void run();

  // Page kinds the walk and tour reached, in order of their names.
  const std::set<std::string>& pages() const { return pages_; }

 private:
  // Connection and exchanges (checker.cpp).
  bool connect();
  bool ensure_connected();
  // `end_rule` is the rule that a helper ending during this exchange breaks.
  Reply exchange(const std::string& line, bool settle = false, const char* end_rule = "lifetime");
  // Reports once per helper that it ended by itself: before it answered
  // `line`, or after.
  void helper_ended(const char* rule, const std::string& line, const std::string& reply,
                    bool answered);
  Reply request(const nlohmann::json& value, bool settle = false,
                const char* end_rule = "lifetime");

  // The program's own requests (checker.cpp).
  void check_host_requests();
  void check_ui();
  void check_hostile_lines();
  void check_latency();
  void note_left_out();

  // Session requests and the rules between replies (session_rules.cpp).
  std::optional<nlohmann::json> poll();
  std::optional<nlohmann::json> event(nlohmann::json event);
  nlohmann::json stamp(nlohmann::json event, const nlohmann::json& context);
  std::optional<nlohmann::json> session_reply(const Reply& reply, const std::string& action);
  void compare(const nlohmann::json& before, const nlohmann::json& after, const std::string& action,
               const Reply& reply);
  void check_selected(const Reply& reply);
  bool unchanged(const nlohmann::json& before, const nlohmann::json& after) const;
  void check_stale_context();
  void check_bad_events();
  void check_stale_against(const nlohmann::json& context, const std::string& action);

  // The page walk and the random tour (walk.cpp).
  void walk();
  void tour();
  std::vector<nlohmann::json> actions_for(const nlohmann::json& menu);
  // Whether `event` on `menu` takes an Apply row that this run leaves out.
  bool left_out(const nlohmann::json& menu, const nlohmann::json& event);
  void seen_page(const std::string& page, const Reply& reply);

  Options options_;
  Report& report_;
  std::unique_ptr<HelperProcess> helper_;
  bool gave_up_ = false;
  bool end_reported_ = false;  // that this helper ended
  std::string last_line_;      // the last request sent to it

  std::optional<nlohmann::json> state_;   // the last valid session reply
  bool comparable_ = false;               // whether the next reply is compared with it
  std::vector<nlohmann::json> contexts_;  // contexts of earlier states, newest last
  std::string instance_;
  std::int64_t sequence_ = 0;

  std::vector<double> session_ms_;  // reply times of session requests
  double worst_ms_ = 0;
  std::set<std::string> pages_;
  // Apply rows the walk and tour did not take: "page row N" to how often.
  std::map<std::string, std::size_t> left_out_;
  int restarts_ = 0;
  std::mt19937_64 random_;
};

}  // namespace tessarin::check
