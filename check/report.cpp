#include "check/report.h"

#include <cstdio>
#include <stdexcept>

namespace tessarin::check {

const std::vector<Rule>& all_rules() {
  static const std::vector<Rule> rules = {
      {"framing",
       "one reply line per request, ending in a line feed, with nothing after it and no output "
       "that no request asked for"},
      {"envelope",
       "each reply is one JSON object in UTF-8 with a boolean ok: true with a value, or false "
       "with a non-empty error text"},
      {"lifetime",
       "the helper runs until the program closes its input: it never ends on its own (the "
       "finding names its exit status or signal)"},
      {"request_limit",
       "every request the document builds from the helper's state, context included, fits the "
       "program's 8191-byte request line"},
      {"snapshot", "snapshot, the first request of every link, succeeds"},
      {"ui_ready", "the document's ready report ui_ready succeeds"},
      {"ui",
       "ui answers null or a UI bundle that the program's bundle validator accepts, and null to a "
       "program that already holds the offered version"},
      {"native_feed", "native_feed answers null or an object whose endpoint is an https address"},
      {"session_schema",
       "every poll and event succeeds with a session reply that matches the contract schema"},
      {"selected",
       "selected is a row of the page shown, on every page whose rows the document lays out "
       "(its settings pages, the rotation, the catalog's screens)"},
      {"revision", "revision changes when something drawn changes, and only then"},
      {"epoch", "epoch moves when the page changes and never lies after server_time"},
      {"selection",
       "a picker move gives previous_selection (the old row), selection_direction (-1 or 1) and "
       "a new selection_epoch"},
      {"server_time", "server_time is milliseconds since 1970 and never goes back"},
      {"stale_context", "an event stamped with the context of an earlier state changes nothing"},
      {"bad_events",
       "an event with a bad sequence or an unknown action gets an error in its session reply, "
       "changes nothing, and the session goes on"},
      {"hostile_lines",
       "garbage, an empty line, invalid UTF-8, a 2 MiB line and deep nesting each get one failure "
       "reply with an error text, and the session goes on"},
      {"pages", "every page shown is one the document draws by name (the walk lists the kinds)"},
      {"tour",
       "a seeded random tour of events: the session answers every one (Apply rows are left out "
       "unless --allow-apply)"},
      {"latency",
       "every reply within the program's 15 s limit; the median session reply within its 100 ms "
       "poll period"},
  };
  return rules;
}

// Makes a line fit for one row of a report: at most 300 bytes of it are used, and control bytes
// are written out, so a tab becomes \x09. The limit applies before escaping, so the result can be
// longer than 300. Bytes from 0x80 up are kept as they are.
std::string shown_line(std::string_view line) {
  constexpr std::size_t longest = 300;
  std::string out;
  for (const char c : line.substr(0, longest)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  // Gives the full length, so a cut line of 2097154 bytes ends in "... (2097154 bytes)".
  if (line.size() > longest) out += "... (" + std::to_string(line.size()) + " bytes)";
  return out;
}

Report::Report() {
  // Rules that are never checked need a tally too; they are shown as n/a, and the lookups in
  // text() and json() rely on finding them.
  for (const auto& rule : all_rules()) tallies_.emplace(rule.name, Tally{});
}

Tally& Report::at(std::string_view rule) {
  const auto found = tallies_.find(rule);
  // A wrong name is a mistake in the calling code, not a finding about the helper, so it is not
  // counted but thrown.
  if (found == tallies_.end()) throw std::logic_error("unknown rule " + std::string(rule));
  return found->second;
}

const Tally& Report::tally(std::string_view rule) const {
  const auto found = tallies_.find(rule);
  if (found == tallies_.end()) throw std::logic_error("unknown rule " + std::string(rule));
  return found->second;
}

void Report::pass(std::string_view rule) {
  ++at(rule).checked;
}

// Counts the failure as a check as well, so failed never exceeds checked.
void Report::fail(std::string_view rule, std::string problem, std::string_view request,
                  std::string_view reply) {
  auto& tally = at(rule);
  ++tally.checked;
  ++tally.failed;
  constexpr std::size_t kept = 3;
  // Only the first three findings are kept; later ones raise the counts alone. The lines are
  // shortened before they are stored, so a very long request does not stay in memory through the
  // report.
  if (tally.findings.size() < kept) {
    tally.findings.push_back({std::move(problem), shown_line(request), shown_line(reply)});
  }
}

// Notes are information only and do not change the counts or the verdict.
void Report::note(std::string_view rule, std::string text) {
  at(rule).notes.push_back(std::move(text));
}

// A rule without any check does not stand in the way, but a run that stopped early does, even with
// no failure counted.
bool Report::passed() const {
  if (!stopped_.empty()) return false;
  for (const auto& [name, tally] : tallies_) {
    if (tally.failed > 0) return false;
  }
  return true;
}

namespace {

// One failure outweighs any number of passed checks; n/a means the rule was never put to the test.
const char* verdict(const Tally& tally) {
  if (tally.failed > 0) return "FAIL";
  return tally.checked > 0 ? "pass" : "n/a";
}

}  // namespace

std::string Report::text() const {
  std::string out;
  char row[160];
  std::snprintf(row, sizeof row, "%-15s %-5s %9s %7s\n", "rule", "", "checks", "failed");
  out += row;
  std::size_t failed_rules = 0;
  std::size_t passed_rules = 0;
  for (const auto& rule : all_rules()) {
    const auto& tally = tallies_.at(rule.name);
    // Only the fixed columns go through the buffer. The explanation is appended to the string
    // afterwards, since it can be longer than the row allows.
    std::snprintf(row, sizeof row, "%-15s %-5s %9zu %7zu  ", rule.name, verdict(tally),
                  tally.checked, tally.failed);
    out += row;
    out += rule.explanation;
    out += '\n';
    for (const auto& note : tally.notes) out += "                                  " + note + "\n";
    failed_rules += tally.failed > 0 ? 1 : 0;
    passed_rules += tally.failed == 0 && tally.checked > 0 ? 1 : 0;
  }
  // A second walk over the rules puts the findings below the finished table.
  for (const auto& rule : all_rules()) {
    const auto& tally = tallies_.at(rule.name);
    for (const auto& finding : tally.findings) {
      out += "\n" + std::string(rule.name) + ": " + finding.problem + "\n";
      // A finding without a request, such as the one about the median time, leaves this line out,
      // while an empty reply is shown as "(nothing)".
      if (!finding.request.empty()) out += "  request: " + finding.request + "\n";
      out +=
          "  reply:   " + (finding.reply.empty() ? std::string("(nothing)") : finding.reply) + "\n";
    }
  }
  if (!stopped_.empty()) out += "\nThe check stopped early: " + stopped_ + "\n";
  // What is neither passed nor failed is not applicable: of 17 rules with 12 passed and 1 failed,
  // 4 remain.
  out += "\n" + std::to_string(passed_rules) + " rules passed, " + std::to_string(failed_rules) +
         " failed, " + std::to_string(all_rules().size() - passed_rules - failed_rules) +
         " not applicable: " + (passed() ? "the helper conforms" : "the helper does not conform") +
         "\n";
  return out;
}

// Gives the same content as text() in structured form. Findings may hold bytes that are not valid
// UTF-8, so the caller has to dump it with an error handler other than the strict default, which
// throws; main.cpp passes replace.
nlohmann::json Report::json() const {
  nlohmann::json rules = nlohmann::json::array();
  for (const auto& rule : all_rules()) {
    const auto& tally = tallies_.at(rule.name);
    nlohmann::json findings = nlohmann::json::array();
    for (const auto& finding : tally.findings) {
      findings.push_back(
          {{"problem", finding.problem}, {"request", finding.request}, {"reply", finding.reply}});
    }
    rules.push_back({{"rule", rule.name},
                     {"explanation", rule.explanation},
                     {"result", verdict(tally)},
                     {"checks", tally.checked},
                     {"failed", tally.failed},
                     {"notes", tally.notes},
                     {"findings", std::move(findings)}});
  }
  nlohmann::json out = {{"passed", passed()}, {"rules", std::move(rules)}};
  // The key is present only after an early stop, so its presence alone tells a reader that the run
  // was cut short.
  if (!stopped_.empty()) out["stopped"] = stopped_;
  return out;
}

}  // namespace tessarin::check
