#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "helper/event_log.h"
#include "helper/request_parser.h"
#include "helper/session.h"

namespace tessarin::helper {

inline constexpr const char* helper_name = "gui-session";

// Longer request lines get an error reply; the bridge itself never sends more
// than 8191 bytes.
inline constexpr std::size_t max_request_line = std::size_t{1} << 20;

// Turns one request line into one response line: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}, compact, so it never holds a raw line feed.
class Protocol {
 public:
  // `ui_bundle` names a UI bundle file (tools/make-ui-bundle output) that the
  // helper offers to programs holding another version; empty offers none.
  // `native_feed` is the release endpoint that the native update asks for;
  // empty names none.
  explicit Protocol(Session& session, std::optional<EventLog> event_log = std::nullopt,
                    std::string ui_bundle = {}, std::string native_feed = {});

  // Both lines are without their line feed.
  std::string answer(std::string_view line);

  // The answer to a line longer than max_request_line.
  static std::string answer_too_long();

 private:
  Result<nlohmann::json> dispatch(const nlohmann::json& request);
  Result<nlohmann::json> snapshot(const nlohmann::json& request);
  Result<nlohmann::json> session(const nlohmann::json& request);
  Result<nlohmann::json> ui(const nlohmann::json& request);
  Result<nlohmann::json> native_feed(const nlohmann::json& request);
  Result<nlohmann::json> no_value(const nlohmann::json& request);
  // Why an event's sequence number is refused, or nothing.
  std::optional<std::string> refuse_sequence(const nlohmann::json& event);

  Session& session_;
  std::optional<EventLog> event_log_;
  std::string ui_bundle_;
  std::string native_feed_;
  RequestParser parser_;
  // The document instance whose events came last, and its last number.
  std::string instance_;
  std::int64_t sequence_ = 0;
  bool log_failure_reported_ = false;
};

}  // namespace tessarin::helper
