/*
 * Puts one helper through the program's requests and records passes and findings in the report.
 * run() sets the order of the checks. request() encodes a JSON value and hands the line to
 * exchange(), which judges time, lifetime, framing and envelope before the caller judges the
 * content. A lost helper is replaced by ensure_connected() between checks until the restart limit
 * is reached; then gave_up_ turns the remaining exchanges away. Timings and left-out rows gathered
 * on the way are summed up at the end, which needs no helper.
 */
#include "check/checker.h"

#include <algorithm>
#include <cmath>

#include "host/native_update/curl_library.h"
#include "host/native_update/release_url.h"
#include "host/ui_bundle/validate.h"
#include "link/bridge.h"
#include "link/existing_client.h"

namespace tessarin::check {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The document polls the session this often.
constexpr auto poll_period = 100ms;
// Restarts after a lost helper, as the program reconnects; more means the
// helper cannot hold a session.
constexpr int most_restarts = 3;

// Gives groups of 8, 4, 4, 4 and 12 hex digits. The fixed 4 and a lead the third and fourth
// groups, where a version 4 UUID keeps its version and variant. Taking 64 random bits modulo 16
// favours no digit.
std::string random_instance(std::mt19937_64& random) {
  const auto part = [&](int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < digits; ++i) out.push_back(hex[random() % 16]);
    return out;
  };
  return part(8) + "-" + part(4) + "-4" + part(3) + "-a" + part(3) + "-" + part(12);
}

// A reply whose envelope is broken has been counted against the envelope
// alone; the rules of a request judge only replies that have one.
bool judged(const Reply& reply) {
  // Both fields stay empty after a time-out, a lost helper or an unsendable request too, so
  // callers that test this first add no second finding for the same cause.
  return reply.ok || !reply.error.empty();
}

double milliseconds(std::chrono::nanoseconds elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

}  // namespace

// A function, so that checker.h can use the limit as a default without including the link headers.
// main.cpp also takes it as the upper bound of --reply-limit-ms.
std::chrono::milliseconds link_reply_limit() {
  return link::exchange_limit;
}

// random_ is seeded from options_, not from the parameter, which has been moved from by then; this
// relies on options_ being declared before random_. The report is held by reference and must
// outlive the checker.
Checker::Checker(Options options, Report& report)
    : options_(std::move(options)), report_(report), random_(options_.seed) {
  // Uses up the first 30 draws of the seeded generator, before any other use of it. The name is
  // kept when a helper is replaced.
  instance_ = random_instance(random_);
}

Checker::~Checker() = default;

void Checker::run() {
  if (!connect()) return;
  check_host_requests();
  // A helper lost in one check is replaced before the next, so one crash does not hide the later
  // findings. After giving up, the remaining conditions fail at once.
  if (ensure_connected()) check_ui();
  if (ensure_connected()) check_bad_events();
  if (ensure_connected()) check_stale_context();
  if (ensure_connected()) check_hostile_lines();
  if (ensure_connected()) walk();
  if (ensure_connected()) tour();
  // These two work from what has been collected and so run even when the helper is gone for good.
  check_latency();
  note_left_out();
}

void Checker::note_left_out() {
  if (options_.allow_apply) {
    return report_.note("tour", "Apply rows were taken as any other (--allow-apply)");
  }
  if (left_out_.empty()) return;
  std::string rows;
  std::size_t times = 0;
  // The map gives the rows in sorted order. Counts of 2 for one row and 3 for another read as 5
  // steps followed by the two row names.
  for (const auto& [row, count] : left_out_) {
    rows += (rows.empty() ? "" : ", ") + row;
    times += count;
  }
  report_.note("tour", "left out " + std::to_string(times) +
                           " steps that would save the settings and apply them to the game "
                           "host: " +
                           rows + " (--allow-apply takes them, for a scratch instance)");
}

bool Checker::connect() {
  auto started = HelperProcess::start(options_.command, options_.reply_limit);
  if (!started) {
    report_.stop(started.error());
    gave_up_ = true;
    return false;
  }
  // Replacing the pointer destroys the previous HelperProcess, which terminates its child and
  // waits for it.
  helper_ = std::move(*started);
  // The flag belongs to one helper; left set, it would silence the finding when the new one ends.
  end_reported_ = false;
  // A new helper need not continue the old one's session, so its first state must not be compared
  // with the last state of its predecessor.
  state_.reset();
  comparable_ = false;
  const Reply reply = request({{"op", "snapshot"}}, true, "snapshot");
  // No restart is tried here: giving up at once avoids repeating a start that already failed on
  // the first request. A helper that answers and ends straight away may be caught here too.
  if (reply.exchange.timed_out || !helper_->alive()) {
    report_.stop("the helper does not answer its first request");
    gave_up_ = true;
    return false;
  }
  if (judged(reply)) {
    if (reply.ok) {
      report_.pass("snapshot");
    } else {
      // A failed snapshot is a finding but not the end of the run: connect() still returns true,
      // and the other rules are checked with the same helper.
      report_.fail("snapshot", "snapshot failed, so the program never installs the link",
                   reply.exchange.request, reply.exchange.reply);
    }
  }
  return true;
}

bool Checker::ensure_connected() {
  if (gave_up_) return false;
  if (helper_ && helper_->alive()) return true;
  // Catches a helper that ended after its last exchange. One ended by a time-out is left out,
  // since exchange() has already reported that under latency.
  if (helper_ && !helper_->timed_out()) helper_ended("lifetime", last_line_, "", true);
  // Counts over the whole run and is not reset by a good connection. With a limit of 3, the third
  // loss still leads to connect(), while the fourth makes the count 4 and stops the run.
  if (++restarts_ > most_restarts) {
    report_.stop("the helper was lost more than " + std::to_string(most_restarts) + " times");
    gave_up_ = true;
    return false;
  }
  return connect();
}

Reply Checker::exchange(const std::string& line, bool settle, const char* end_rule) {
  Reply reply;
  reply.exchange.request = line;
  if (!helper_ || gave_up_ || !helper_->alive()) {
    if (helper_ && !gave_up_ && !helper_->timed_out()) {
      // The helper went away between requests, so the finding names the last line sent and not the
      // present one, which it never received.
      helper_ended(end_rule, last_line_, "", true);
    }
    reply.exchange.result = fail("no helper");
    return reply;
  }
  // Set before sending, so that an end noticed later can be laid to this request.
  last_line_ = line;
  // Zero wait: this sees what the pump has already read. Taking the bytes out also keeps the
  // reader from using them as the reply to this line.
  if (const auto early = helper_->take_unsolicited(0ms); !early.empty()) {
    report_.fail("framing",
                 "output that no request asked for came before this request: the program would "
                 "take it as this request's reply",
                 line, early);
  }
  reply.exchange = helper_->send(line);
  auto& sent = reply.exchange;
  const double took = milliseconds(sent.elapsed);
  // Covers exchanges of every kind, timed-out ones included, unlike session_ms_, which holds
  // session requests.
  worst_ms_ = std::max(worst_ms_, took);
  if (sent.timed_out) {
    char limit[32];
    // Prints seconds without trailing zeros: 15000 ms gives 15 and 250 ms gives 0.25.
    std::snprintf(limit, sizeof limit, "%g",
                  static_cast<double>(options_.reply_limit.count()) / 1000);
    report_.fail(
        "latency",
        std::string("no reply within ") + limit + " s: the program ends the link and reconnects",
        line, sent.reply);
    return reply;
  }
  report_.pass("latency");

  // The output ended before a whole line, or the request met a helper gone.
  const bool lost = !sent.result &&
                    (sent.result.error() == link::errors::closed_early ||
                     (sent.result.error() != link::errors::invalid_response && !helper_->alive()));
  // The helper's end is charged to end_rule, so a caller such as check_hostile_lines() can have it
  // counted against its own rule.
  if (lost) {
    helper_ended(end_rule, line, sent.reply, false);
    return reply;
  }
  report_.pass("lifetime");
  // Extra bytes arrived together with the reply; late ones need the wait of one poll period, which
  // costs 100 ms and is spent only when settle is set. Without it, late output is still found by
  // the check ahead of the next request.
  if (!sent.extra.empty()) {
    report_.fail("framing",
                 "more output came after the reply line: the program would take it as the next "
                 "request's reply",
                 line, sent.reply + "\n" + sent.extra);
  } else if (const auto late = settle ? helper_->take_unsolicited(poll_period) : std::string();
             !late.empty()) {
    report_.fail("framing",
                 "more output came after the reply line: the program would take it as the next "
                 "request's reply",
                 line, sent.reply + "\n" + late);
  } else {
    report_.pass("framing");
  }

  if (!sent.result && sent.result.error() == link::errors::invalid_response) {
    report_.fail("envelope",
                 sent.reply.starts_with("\xEF\xBB\xBF")
                     ? "the reply line starts with a byte-order mark (EF BB BF), which the "
                       "program's reader refuses: a reply is plain UTF-8 JSON"
                     : "the reply line is not exactly one JSON value in UTF-8",
                 line, sent.reply);
    return reply;
  }
  // The reader has accepted the line as JSON nested within its limit.
  const json envelope = json::parse(sent.reply, nullptr, false);
  // Parsing is told not to throw, so a bad text becomes a discarded value, which is no object and
  // ends in the first branch below. The iterator is therefore not read for such a value.
  const auto ok = envelope.is_object() ? envelope.find("ok") : envelope.end();
  if (!envelope.is_object()) {
    report_.fail("envelope", "the reply is not a JSON object", line, sent.reply);
  } else if (ok == envelope.end() || !ok->is_boolean()) {
    report_.fail("envelope", "the reply has no boolean ok: the program reads it as a failure", line,
                 sent.reply);
  } else if (*ok == true) {
    report_.pass("envelope");
    reply.ok = true;
    // A missing value counts as null, so {"ok":true} alone is a success with a null value.
    reply.value = envelope.value("value", json());
  } else if (const auto error = envelope.find("error");
             error == envelope.end() || !error->is_string() ||
             error->get_ref<const std::string&>().empty()) {
    report_.fail("envelope",
                 "a failure without an error text: the operator sees only \"Control request "
                 "failed\"",
                 line, sent.reply);
  } else {
    report_.pass("envelope");
    reply.error = error->get<std::string>();
  }
  return reply;
}

// Needs helper_ to be set. The first call for a helper decides which rule is charged, and later
// calls do nothing, so callers may report the same end again. Asking how it ended can take up to
// two seconds.
void Checker::helper_ended(const char* rule, const std::string& line, const std::string& reply,
                           bool answered) {
  if (end_reported_) return;
  end_reported_ = true;
  report_.fail(rule,
               "the helper " + helper_->ended_how() +
                   (answered ? " after answering this request" : " before it answered") +
                   ": the program loses the link (\"" + link::errors::closed_early + "\")",
               line, reply);
}

Reply Checker::request(const json& value, bool settle, const char* end_rule) {
  auto line = link::encode_request(value);
  if (!line) {
    // The program cannot send it: the document takes the failure for a lost
    // link, and an event it meant to send never arrives.
    Reply reply;
    reply.exchange.result = fail(line.error());
    // Invalid UTF-8 is replaced here because dump() would otherwise throw, and the text is still
    // wanted for the finding.
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string page = state_ ? (*state_)["menu"].value("page", "") : "";
    const bool is_event = value.is_object() && value.contains("event");
    report_.fail("request_limit",
                 std::string(is_event ? "an event" : "a request") + " on page " +
                     json(page).dump() + " is " + std::to_string(text.size() + 1) +
                     " bytes as a request line, over the program's limit of " +
                     std::to_string(link::max_request_json + 1) +
                     " bytes: the program cannot send it (\"" + line.error() + "\")" +
                     (is_event && value["event"].contains("context")
                          ? "; the context the helper handed out takes " +
                                std::to_string(value["event"]["context"].dump().size()) + " bytes"
                          : ""),
                 text, "");
    return reply;
  }
  report_.pass("request_limit");
  std::string text(line->view());
  // Drops the line feed of the encoded line, because HelperProcess::send() adds its own.
  text.pop_back();
  return exchange(text, settle, end_rule);
}

void Checker::check_host_requests() {
  const auto state = poll();
  const std::string page = state ? (*state)["menu"].value("page", "") : "";
  const Reply ready = request({{"op", "ui_ready"},
                               {"version", "gui-session-check"},
                               {"instance", instance_},
                               {"page", page},
                               {"input_mode", "keyboard"},
                               {"width", 1280},
                               {"height", 720},
                               {"layout", nullptr}},
                              true);
  if (judged(ready)) {
    if (ready.ok) {
      report_.pass("ui_ready");
    } else {
      report_.fail("ui_ready", "the ready report failed: the program ends the link",
                   ready.exchange.request, ready.exchange.reply);
    }
  }
  // ui_ready may have cost the helper; a replacement lets native_feed be judged all the same.
  if (!ensure_connected()) return;
  const Reply feed = request({{"op", "native_feed"}}, true);
  if (judged(feed)) {
    const auto& value = feed.value;
    const bool has_endpoint =
        value.is_object() && value.contains("endpoint") && value["endpoint"].is_string();
    // The address is judged by the program's own rule, which parses it with
    // the program's HTTPS client; where that client is missing here, the
    // address is only reported.
    const auto client = native_update::curl_library();
    // With no client at hand any string passes here, and the note below says that it was not
    // judged.
    const bool endpoint =
        has_endpoint && (!client || native_update::check_release_url(
                                        value["endpoint"].get_ref<const std::string&>()));
    // The test of ok comes first because a failed reply also carries a null value, which would
    // otherwise pass as no feed offered.
    if (feed.ok && (value.is_null() || endpoint)) {
      report_.pass("native_feed");
      report_.note("native_feed",
                   value.is_null()
                       ? "no release feed offered"
                       : "release feed " + value["endpoint"].get<std::string>() +
                             (client ? "" : " (not judged: " + client.error() + ")"));
    } else {
      report_.fail("native_feed",
                   feed.ok ? "the answer is neither null nor an object whose endpoint is an "
                             "https address without credentials, which the program refuses"
                           : "native_feed failed: the program ends the link",
                   feed.exchange.request, feed.exchange.reply);
    }
  }
}

void Checker::check_ui() {
  const Reply offer = request({{"op", "ui"}, {"known_version", ""}}, true);
  if (!judged(offer)) return;
  if (!offer.ok) {
    return report_.fail("ui", "ui failed: the program ends the link", offer.exchange.request,
                        offer.exchange.reply);
  }
  if (offer.value.is_null()) {
    report_.pass("ui");
    return report_.note("ui", "no UI bundle offered");
  }
  const auto bundle = host::validate_ui_bundle(*offer.exchange.result);
  if (!bundle) {
    // The validator stops at its first finding; name every file it would refuse.
    std::string problem = "the program refuses the bundle: " + bundle.error();
    const json& files = offer.value.is_object() ? offer.value.value("files", json()) : json();
    if (files.is_object()) {
      for (const auto& [path, file] : files.items()) {
        const std::string data = file.is_object() ? file.value("data", "") : "";
        const std::string digest = file.is_object() ? file.value("sha256", "") : "";
        if (const auto checked = host::check_ui_bundle_file(path, data, digest); !checked) {
          problem += "; " + path + ": " + checked.error();
        }
      }
    }
    return report_.fail("ui", problem, offer.exchange.request, offer.exchange.reply);
  }
  report_.pass("ui");
  report_.note("ui", "UI bundle " + bundle->version.substr(0, 12) + "... with " +
                         std::to_string(bundle->files.size()) + " files");
  // Asks again with the version just received: a helper that recognises it answers null, meaning
  // nothing newer to load.
  const Reply again = request({{"op", "ui"}, {"known_version", bundle->version}}, true);
  if (!judged(again)) return;
  if (again.ok && again.value.is_null()) {
    report_.pass("ui");
  } else {
    report_.fail("ui",
                 again.ok ? "the bundle the program already holds is offered again: the document "
                            "would reload every 30 s"
                          : "ui failed: the program ends the link",
                 again.exchange.request, again.exchange.reply);
  }
}

void Checker::check_hostile_lines() {
  // The long line is a JSON string of 2,097,152 letters and two quotes, so valid JSON but no
  // request object. The nested one is 100,000 opening and as many closing brackets, 200,000 bytes
  // in all.
  const std::size_t two_mib = std::size_t{2} << 20;
  const std::size_t depth = 100000;
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"garbage", "this is not JSON {"},
      {"an empty line", ""},
      {"invalid UTF-8", "{\"op\":\"session\xff\xfe\"}"},
      {"a 2 MiB line", "\"" + std::string(two_mib, 'x') + "\""},
      {"deep nesting", std::string(depth, '[') + std::string(depth, ']')},
  };
  for (const auto& [name, line] : lines) {
    if (!ensure_connected()) return;
    const auto before = poll();
    // Goes past request(), which takes a JSON value and so could not carry broken text. Output
    // that trails the reply is caught by the poll that follows.
    const Reply reply = exchange(line, false, "hostile_lines");
    // This covers a helper that answered and then ended. If it ended before answering, exchange()
    // has reported it and the call below is silent. Either way the next round starts with a new
    // helper.
    if (reply.exchange.timed_out || !helper_->alive()) {
      if (!reply.exchange.timed_out)
        helper_ended("hostile_lines", line, reply.exchange.reply, true);
      continue;
    }
    if (!judged(reply)) continue;
    // The expected answer is a failure with an error text, after which the session goes on as it
    // was.
    if (reply.ok) {
      report_.fail("hostile_lines", name + " was answered as a success", line,
                   reply.exchange.reply);
      continue;
    }
    const auto after = poll();
    if (!after) {
      // Without a state from before, the comparison is skipped and a valid state afterwards is
      // enough to pass.
      report_.fail("hostile_lines", "the session did not go on after " + name, line,
                   reply.exchange.reply);
    } else if (before && !unchanged(*before, *after)) {
      report_.fail("hostile_lines", name + " changed the session", line, reply.exchange.reply);
    } else {
      report_.pass("hostile_lines");
    }
  }
}

void Checker::check_latency() {
  if (session_ms_.empty()) return;
  std::vector<double> sorted = session_ms_;
  std::sort(sorted.begin(), sorted.end());
  // Takes the nearest rank, without averaging. For 5 replies a share of 0.5 gives ceil(2.5) = 3,
  // the third smallest at index 2; for 4 replies it gives index 1, the lower of the middle two.
  // The bounds keep the index inside the list, which must not be empty.
  const auto at = [&](double share) {
    const auto index =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size() - 1, index == 0 ? 0 : index - 1)];
  };
  const double median = at(0.5);
  char text[200];
  std::snprintf(text, sizeof text,
                "session replies: median %.2f ms, 99th percentile %.2f ms; worst reply %.2f ms "
                "(%zu session replies)",
                median, at(0.99), worst_ms_, sorted.size());
  report_.note("latency", text);
  // Only the median is judged, and exactly 100 ms still passes; the 99th percentile and the worst
  // reply are just noted.
  if (median > std::chrono::duration<double, std::milli>(poll_period).count()) {
    report_.fail("latency",
                 "the median session reply takes longer than the document's 100 ms poll period", "",
                 "");
  } else {
    report_.pass("latency");
  }
}

}  // namespace tessarin::check
