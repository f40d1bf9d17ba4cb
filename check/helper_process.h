#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/result.h"

namespace tessarin::check {

// One request and what came back for it.
struct Exchange {
  std::string request;      // the line sent, without its line feed
  std::string reply;        // the reply line as received, without its line feed
  Result<JsonText> result;  // what the program's response reader made of it
  std::string extra;        // bytes that came after the reply line in the same read
  std::chrono::nanoseconds elapsed{};
  bool timed_out = false;
};

// A helper started from any command line, talked to as the program does: one
// request line, one reply line read by the bridge's own reader, within the
// program's time limit for an exchange (`reply_limit`, shorter only in tests of
// the checker). After a time-out the helper is ended, as the program ends the
// link.
class HelperProcess {
 public:
  static Result<std::unique_ptr<HelperProcess>> start(const std::vector<std::string>& command,
                                                      std::chrono::milliseconds reply_limit);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Sends `line` and a line feed, then reads one reply.
  Exchange send(std::string_view line);

  // Waits `settle`, then takes whatever the helper wrote that no request asked for.
  std::string take_unsolicited(std::chrono::milliseconds settle);

  // False once the helper's output has ended or an exchange timed out.
  bool alive() const;
  // Whether it was ended after an exchange timed out.
  bool timed_out() const;

  // What became of a helper whose output has ended: "ended with exit status
  // 3", "ended by signal 9 (Killed)", or "closed its output and still runs".
  std::string ended_how();

 private:
  struct State;
  explicit HelperProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tessarin::check
