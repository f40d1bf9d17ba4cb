#include "helper/protocol.h"

#include <array>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <utility>

#include "helper/diagnostics.h"

namespace tessarin::helper {

namespace {

using Handler = Result<nlohmann::json> (Protocol::*)(const nlohmann::json&);

std::string compact(const nlohmann::json& value) {
  // Parsed strings are valid UTF-8; replacing rather than throwing keeps a
  // reply going out whatever a handler put in it.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string success(nlohmann::json value) {
  nlohmann::json envelope = nlohmann::json::object();
  envelope["ok"] = true;
  envelope["value"] = std::move(value);
  return compact(envelope);
}

std::string failure(std::string_view text) {
  return compact({{"ok", false}, {"error", text}});
}

// An op named in an error text, quoted and cut short at a character boundary.
std::string quote_op(std::string_view op) {
  constexpr std::size_t shown = 64;
  if (op.size() <= shown) return compact(op);
  std::size_t cut = shown;
  while (cut > 0 && (static_cast<unsigned char>(op[cut]) & 0xC0) == 0x80) --cut;
  return compact(op.substr(0, cut)) + "…";
}

struct OpEntry {
  std::string_view op;
  Handler handler;
};

}  // namespace

Protocol::Protocol(Session& session, std::optional<EventLog> event_log, std::string ui_bundle,
                   std::string native_feed)
    : session_(session),
      event_log_(std::move(event_log)),
      ui_bundle_(std::move(ui_bundle)),
      native_feed_(std::move(native_feed)) {}

std::string Protocol::answer(std::string_view line) {
  try {
    auto request = parser_.parse(line);
    if (!request) return failure(request.error());
    auto value = dispatch(*request);
    if (!value) return failure(value.error());
    return success(std::move(*value));
  } catch (const std::exception& e) {
    return failure(std::string("Internal error: ") + e.what());
  }
}

std::string Protocol::answer_too_long() {
  return failure("Request line is longer than " + std::to_string(max_request_line) + " bytes");
}

Result<nlohmann::json> Protocol::dispatch(const nlohmann::json& request) {
  static constexpr std::array<OpEntry, 5> ops = {{
      {"snapshot", &Protocol::snapshot},
      {"session", &Protocol::session},
      {"ui_ready", &Protocol::no_value},
      {"ui", &Protocol::ui},
      {"native_feed", &Protocol::native_feed},
  }};

  if (!request.is_object()) return fail("Request is not a JSON object");
  if (!request.contains("op")) return fail("Request has no op");
  const auto& op = request.at("op");
  if (!op.is_string()) return fail("Request op is not a string");
  const auto& name = op.get_ref<const std::string&>();
  for (const auto& entry : ops) {
    if (entry.op == name) return (this->*entry.handler)(request);
  }
  return fail("Unknown op " + quote_op(name));
}

Result<nlohmann::json> Protocol::snapshot(const nlohmann::json&) {
  auto state = session_.poll();
  if (!state) return fail(state.error());
  return nlohmann::json{
      {"helper", helper_name},
      {"version", GUI_SESSION_VERSION},
      {"session", std::move(*state)},
  };
}

// A malformed event still gets a session reply, with an `error` that the
// document shows; only the events it can read reach the event log. A log that
// cannot be written is reported once and never fails an event: a failed
// request would end the program's link at every key press.
Result<nlohmann::json> Protocol::session(const nlohmann::json& request) {
  const auto event = request.find("event");
  if (event == request.end()) return session_.poll();
  const bool readable = event->is_object() && event->contains("action") &&
                        event->at("action").is_string();
  if (auto refused = refuse_sequence(*event)) {
    // Nothing is applied; the operator sees why.
    auto state = session_.poll();
    if (state) (*state)["error"] = std::move(*refused);
    return state;
  }
  // Whether the event is secret depends on what was edited when it came.
  const bool editing_password = session_.editing_password();
  auto reply = session_.handle(*event);
  if (event_log_ && readable) {
    auto logged = event_log_->append(
        *event, {.editing_password = editing_password, .stale = session_.last_event_stale()});
    if (!logged && !log_failure_reported_) {
      log_failure_reported_ = true;
      diagnose(logged.error() + " (reported once; events go on without it)");
    }
  }
  return reply;
}

// The document numbers its events from 1 for each instance, with gaps where
// one was dropped: a number that is not a positive integer, or one that does
// not grow within an instance, is a replay or a fault.
std::optional<std::string> Protocol::refuse_sequence(const nlohmann::json& event) {
  if (!event.is_object()) return std::nullopt;
  const auto sequence = event.find("sequence");
  if (sequence == event.end()) return std::nullopt;
  if (!sequence->is_number_integer() || sequence->get<std::int64_t>() < 1) {
    return "The event's sequence number is not a positive integer";
  }
  const auto number = sequence->get<std::int64_t>();
  const auto instance = event.find("instance");
  if (instance == event.end() || !instance->is_string()) return std::nullopt;
  if (instance->get_ref<const std::string&>() == instance_ && number <= sequence_) {
    return "The event's sequence number was used before; it was not applied";
  }
  instance_ = instance->get<std::string>();
  sequence_ = number;
  return std::nullopt;
}

namespace {

// The bundle file as the bundle maker wrote it: one JSON object whose
// `version` names its files. The host checks every file itself; this only
// makes sure there is a version to compare.
Result<nlohmann::json> read_ui_bundle(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail("cannot read " + path);
  auto bundle = nlohmann::json::parse(text.view(), nullptr, false);
  if (bundle.is_discarded() || !bundle.is_object()) return fail(path + " is not a JSON object");
  const auto version = bundle.find("version");
  if (version == bundle.end() || !version->is_string()) return fail(path + " has no version");
  return bundle;
}

}  // namespace

// The bundle file is read at every request, so a new one can be put in place
// while sessions run. A missing or broken file offers nothing: a failure reply
// would end the program's link every time it asks.
Result<nlohmann::json> Protocol::ui(const nlohmann::json& request) {
  std::string known;
  if (const auto member = request.find("known_version"); member != request.end()) {
    if (!member->is_string()) return fail("UI request known_version is not a string");
    known = member->get<std::string>();
  }
  if (ui_bundle_.empty()) return nullptr;
  auto bundle = read_ui_bundle(ui_bundle_);
  if (!bundle) {
    std::fprintf(stderr, "%s: no UI bundle offered: %s\n", helper_name, bundle.error().c_str());
    return nullptr;
  }
  if (bundle->at("version").get_ref<const std::string&>() == known) return nullptr;
  return std::move(*bundle);
}

// The endpoint goes out as configured: the program itself checks that it is
// a credential-free HTTPS address.
Result<nlohmann::json> Protocol::native_feed(const nlohmann::json&) {
  if (native_feed_.empty()) return nullptr;
  return nlohmann::json{{"endpoint", native_feed_}};
}

// The ready report needs no answer beyond success.
Result<nlohmann::json> Protocol::no_value(const nlohmann::json&) {
  return nullptr;
}

}  // namespace tessarin::helper
