// Session requests and the rules between one state and the next that the
// contract schema cannot say.
#include <algorithm>

#include "check/checker.h"
#include "check/page_rows.h"
#include "check/schema_check.h"

namespace tessarin::check {

namespace {

using nlohmann::json;

// Helper-clock milliseconds before this are taken for seconds or a clock that
// is not set (2001-09-09).
constexpr double earliest_time = 1e12;
constexpr std::size_t contexts_kept = 64;

// What the document draws from a state. Without server_time and context,
// which change at every reply without a redraw.
json drawn(const json& menu) {
  json out = menu;
  for (const char* member : {"revision", "server_time", "context"}) out.erase(member);
  return out;
}

// What must be redrawn when it changes: the notice line and the clock's time
// base follow every reply, drawn or not.
json redrawn(const json& menu) {
  json out = drawn(menu);
  for (const char* member : {"notice", "base_revision", "epoch"}) out.erase(member);
  return out;
}

// Names the first member added or changed in after, in name order, and only then one that was
// removed; empty when the two are equal.
std::string first_difference(const json& before, const json& after) {
  for (const auto& [name, value] : after.items()) {
    if (!before.contains(name) || before[name] != value) return name;
  }
  for (const auto& [name, value] : before.items()) {
    if (!after.contains(name)) return name;
  }
  return {};
}

// A picker wheel over a rotation entry: the rules screen or a maps screen,
// which the document draws as a wheel that slides one row per move.
bool is_picker(const json& menu) {
  const std::string page = menu.value("page", std::string());
  return menu.contains("rotation_frame") &&
         (page == "catalog/rules" || page.starts_with("catalog/maps-"));
}

// An absent or non-numeric member reads as 0. compare relies on that: a missing epoch never lies
// after a valid server_time, yet it is too old when the page changes.
double number(const json& menu, const char* member) {
  return menu.contains(member) && menu[member].is_number() ? menu[member].get<double>() : 0;
}

// A new page state, not an overlay opening over the page or closing back to
// it, nor one rotation picker giving way to the next: those keep the time base
// of the page beneath.
bool new_page(const json& before, const json& after) {
  if (before["page"] == after["page"]) return false;
  const auto beneath = [](const json& menu) {
    return menu.contains("underlay") ? menu["underlay"]["page"] : json();
  };
  // Opening an overlay makes the old page the underlay of the new state, and closing it does the
  // reverse. Going from "rotation" to a catalog page whose underlay is "rotation" is therefore no
  // new page. With no underlay the lambda gives null, which equals no page name.
  if (beneath(after) == before["page"] || beneath(before) == after["page"]) return false;
  return !(before.contains("rotation_frame") && after.contains("rotation_frame"));
}

// True for a success or a failure with an error text. Any other reply gets no verdict from the
// callers, only a break in the comparison of states.
bool judged(const Reply& reply) {
  return reply.ok || !reply.error.empty();
}

}  // namespace

// A new notice or a moved time base does not count as a change, so a helper may explain a refused
// event in its notice.
bool Checker::unchanged(const json& before, const json& after) const {
  return redrawn(before["menu"]) == redrawn(after["menu"]);
}

json Checker::stamp(json event, const json& context) {
  event["instance"] = instance_;
  // Counted up before use, so sequence_ is left holding the number just sent; check_bad_events
  // builds on that.
  event["sequence"] = ++sequence_;
  event["context"] = context;
  return event;
}

std::optional<json> Checker::poll() {
  const Reply reply = request({{"op", "session"}});
  // The empty action tells compare that no move was asked for, so a poll is not held to the rules
  // for a picker move.
  return session_reply(reply, "");
}

std::optional<json> Checker::event(json event) {
  const std::string action = event.value("action", "");
  if (state_ && left_out((*state_)["menu"], event)) return std::nullopt;
  const json context = state_ ? (*state_)["menu"]["context"] : json();
  const Reply reply = request({{"op", "session"}, {"event", stamp(std::move(event), context)}});
  return session_reply(reply, action);
}

std::optional<json> Checker::session_reply(const Reply& reply, const std::string& action) {
  if (!reply.exchange.timed_out && reply.exchange.result) {
    session_ms_.push_back(
        std::chrono::duration<double, std::milli>(reply.exchange.elapsed).count());
  }
  // A reply that cannot be read leaves the helper's state unknown: the next
  // step asks for it again rather than choose a row from an older one (which
  // might be an Apply row by now).
  const auto unknown = [&] {
    comparable_ = false;
    if (!reply.exchange.request.empty()) state_.reset();
    return std::nullopt;
  };
  if (!judged(reply)) return unknown();
  const auto& request = reply.exchange.request;
  if (!reply.ok) {
    report_.fail("session_schema",
                 "the session request failed: the program ends the link and shows the error",
                 request, reply.exchange.reply);
    return unknown();
  }
  const auto errors = session_reply_schema().errors(reply.value);
  if (!errors.empty()) {
    std::string problem = "the reply does not match the contract schema: " + errors.front();
    for (std::size_t i = 1; i < std::min<std::size_t>(errors.size(), 3); ++i) {
      problem += "; " + errors[i];
    }
    if (errors.size() > 3) problem += " (" + std::to_string(errors.size()) + " problems)";
    report_.fail("session_schema", problem, request, reply.exchange.reply);
    return unknown();
  }
  report_.pass("session_schema");
  check_selected(reply);
  if (state_ && comparable_) compare(*state_, reply.value, action, reply);
  seen_page(reply.value["menu"]["page"].get<std::string>(), reply);

  if (state_ && (*state_)["menu"]["context"] != reply.value["menu"]["context"]) {
    contexts_.push_back((*state_)["menu"]["context"]);
    if (contexts_.size() > contexts_kept) contexts_.erase(contexts_.begin());
  }
  state_ = reply.value;
  comparable_ = true;
  return reply.value;
}

void Checker::check_selected(const Reply& reply) {
  const auto& menu = reply.value["menu"];
  const auto rows = page_rows(menu);
  if (!rows) return;
  const int selected = menu["selected"].get<int>();
  if (rows->contains(selected)) return report_.pass("selected");
  // Rows are numbered from 0 without gaps on every page.
  report_.fail("selected",
               "selected " + std::to_string(selected) + " is not a row of page " +
                   menu["page"].dump() + ", which has rows 0 to " +
                   std::to_string(rows->rbegin()->first),
               reply.exchange.request, reply.exchange.reply);
}

// Judges the step from one menu to the next. server_time, revision and epoch each get one verdict
// per call. selection gets a pass only for a picker move, so a helper without a picker leaves that
// rule unchecked.
void Checker::compare(const json& before_reply, const json& after_reply, const std::string& action,
                      const Reply& reply) {
  const auto& before = before_reply["menu"];
  const auto& after = after_reply["menu"];
  const auto& request = reply.exchange.request;
  const auto& line = reply.exchange.reply;

  const double time = number(after, "server_time");
  // A clock in seconds reads about 1.7e9, far below the limit; the same moment in milliseconds is
  // about 1.7e12.
  if (time < earliest_time) {
    report_.fail("server_time", "server_time is not milliseconds since 1970 (seconds?)", request,
                 line);
  } else if (time < number(before, "server_time")) {
    report_.fail("server_time", "server_time went back", request, line);
  } else {
    report_.pass("server_time");
  }

  const bool same_revision = before["revision"] == after["revision"];
  // The two tests use different filters, which leaves a tolerated middle. If only notice changes,
  // redrawn is equal but drawn differs, so the revision may stay or change. Another selected row
  // under the old revision fails, and so does a new revision when everything drawn is equal.
  if (same_revision && redrawn(before) != redrawn(after)) {
    report_.fail("revision",
                 first_difference(redrawn(before), redrawn(after)) +
                     " changed but revision stayed " + after["revision"].dump() +
                     ": the document does not redraw",
                 request, line);
  } else if (!same_revision && drawn(before) == drawn(after)) {
    report_.fail("revision",
                 "revision changed from " + before["revision"].dump() + " to " +
                     after["revision"].dump() + " though nothing drawn changed",
                 request, line);
  } else {
    report_.pass("revision");
  }

  // On a new page the epoch must lie between the last reply's server_time and this one's. In
  // shortened times, with replies at 5000 and 5200, an epoch of 5100 passes, 4900 fails as not
  // moved and 5300 as lying ahead.
  if (number(after, "epoch") > time) {
    report_.fail("epoch", "epoch lies after server_time", request, line);
  } else if (new_page(before, after) && number(after, "epoch") < number(before, "server_time")) {
    report_.fail("epoch",
                 "the page changed from " + before["page"].dump() + " to " + after["page"].dump() +
                     " but epoch did not move to the time of the change",
                 request, line);
  } else {
    report_.pass("epoch");
  }

  const int direction = after.value("selection_direction", 0);
  // Only an up or down that changed the row on the same picker page counts. A key press at the end
  // of the wheel that leaves the row alone needs no selection members.
  const bool moved = (action == "up" || action == "down") && is_picker(before) &&
                     is_picker(after) && before["page"] == after["page"] &&
                     before["selected"] != after["selected"];
  if (direction != 0 &&
      (!after.contains("previous_selection") || !after.contains("selection_epoch"))) {
    report_.fail("selection", "selection_direction without previous_selection and selection_epoch",
                 request, line);
  } else if (after.contains("selection_epoch") && number(after, "selection_epoch") > time) {
    report_.fail("selection", "selection_epoch lies after server_time", request, line);
  } else if (moved) {
    // The default of -1 makes an absent previous_selection fail like a wrong row.
    if (after.value("previous_selection", -1) != before["selected"].get<int>()) {
      report_.fail("selection", "previous_selection is not the row selected before the move",
                   request, line);
    } else if (direction == 0) {
      report_.fail("selection", "the picker moved but selection_direction is 0 or absent", request,
                   line);
    } else if (!after.contains("selection_epoch") ||
               number(after, "selection_epoch") < number(before, "server_time")) {
      report_.fail("selection", "the picker moved but selection_epoch did not", request, line);
    } else {
      report_.pass("selection");
    }
  }
}

// Sends the action with an old context but a fresh sequence number, so the context is the only
// stale part. The state is copied first because session_reply replaces state_. Without a usable
// reply there is no verdict on stale_context.
void Checker::check_stale_against(const json& context, const std::string& action) {
  if (!state_) return;
  const json before = *state_;
  json stale = {{"action", action}, {"repeat", false}};
  stale = stamp(std::move(stale), context);
  const Reply reply = request({{"op", "session"}, {"event", stale}});
  const auto after = session_reply(reply, action);
  if (!after) return;
  if (unchanged(before, *after)) {
    report_.pass("stale_context");
  } else {
    report_.fail("stale_context",
                 first_difference(redrawn(before["menu"]), redrawn((*after)["menu"])) +
                     " changed: an event meant for an earlier state was applied",
                 reply.exchange.request, reply.exchange.reply);
  }
}

void Checker::check_stale_context() {
  if (!state_) poll();
  // An event whose context changes; then one more stamped with the old context.
  for (const char* action : {"down", "right", "next-tab", "confirm", "up", "left", "back"}) {
    if (!state_ || !ensure_connected()) return;
    const json before = *state_;
    const auto after = event({{"action", action}, {"repeat", false}});
    // If the context stayed the same, the old one is still current and cannot serve as a stale
    // one, so the next action is tried.
    if (!after || before["menu"]["context"] == (*after)["menu"]["context"]) continue;
    return check_stale_against(before["menu"]["context"], "down");
  }
  report_.note("stale_context", "no simple event changed the first context; the tour checks it");
}

void Checker::check_bad_events() {
  if (!state_) poll();
  if (!state_) return;
  // The last number again, a number that is not one, and an action the
  // document never sends.
  event({{"action", "down"}, {"repeat", false}});
  // sequence_ is read here, after the valid event above, so the first entry repeats the number
  // just used and the last is one ahead of it. These events bypass stamp, which would overwrite
  // the bad sequence.
  const std::vector<std::pair<std::string, json>> events = {
      {"a sequence number used before",
       {{"action", "down"}, {"repeat", false}, {"instance", instance_}, {"sequence", sequence_}}},
      {"a sequence that is not a positive integer",
       {{"action", "down"}, {"repeat", false}, {"instance", instance_}, {"sequence", "seven"}}},
      {"an unknown action",
       {{"action", "levitate"}, {"instance", instance_}, {"sequence", sequence_ + 1}}},
  };
  for (auto [name, bad] : events) {
    if (!state_ || !ensure_connected()) return;
    const json before = *state_;
    bad["context"] = before["menu"]["context"];
    // This event carries a fresh number, so only its action is wrong. The counter catches up so
    // that later events do not use the number again.
    if (bad["action"] == "levitate") ++sequence_;
    const Reply reply = request({{"op", "session"}, {"event", bad}});
    const auto after = session_reply(reply, "");
    if (!judged(reply)) continue;
    if (!after) {
      report_.fail("bad_events", name + " got no session reply: the program ends the link",
                   reply.exchange.request, reply.exchange.reply);
      continue;
    }
    // The type is tested first because value would throw on an error member that is not a string.
    const std::string error = after->value("error", json()).is_string()
                                  ? after->value("error", std::string())
                                  : std::string();
    // A pass needs three things in turn: an error in the reply, an unchanged session and a further
    // poll that succeeds. The poll is sent only when the first two hold.
    if (error.empty()) {
      report_.fail("bad_events", name + " got no error in its session reply",
                   reply.exchange.request, reply.exchange.reply);
    } else if (!unchanged(before, *after)) {
      report_.fail("bad_events", name + " changed the session", reply.exchange.request,
                   reply.exchange.reply);
    } else if (!poll()) {
      report_.fail("bad_events", "the session did not go on after " + name, reply.exchange.request,
                   reply.exchange.reply);
    } else {
      report_.pass("bad_events");
    }
  }
}

}  // namespace tessarin::check
