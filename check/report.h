#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessarin::check {

// A rule of the interface between the program and a session helper.
struct Rule {
  const char* name;
  const char* explanation;
};

// Every rule, in the order the report lists them.
const std::vector<Rule>& all_rules();

// What broke a rule: the problem, and the request and reply that showed it.
struct Finding {
  std::string problem;
  std::string request;
  std::string reply;
};

struct Tally {
  std::size_t checked = 0;
  std::size_t failed = 0;
  std::vector<Finding> findings;  // the first few
  std::vector<std::string> notes;
};

// The rules' counts and findings, and the figures the report gives.
class Report {
 public:
  Report();

  void pass(std::string_view rule);
  void fail(std::string_view rule, std::string problem, std::string_view request,
            std::string_view reply);
  void note(std::string_view rule, std::string text);
  // The run could not go on; every rule not yet checked stays unchecked.
  void stop(std::string reason) { stopped_ = std::move(reason); }

  const Tally& tally(std::string_view rule) const;
  bool passed() const;

  // A table of rules, the findings, then one summary line.
  std::string text() const;
  nlohmann::json json() const;

 private:
  Tally& at(std::string_view rule);
  std::map<std::string, Tally, std::less<>> tallies_;
  std::string stopped_;
};

// A short, printable form of a line for a report (cut, control bytes escaped).
std::string shown_line(std::string_view line);

}  // namespace tessarin::check
