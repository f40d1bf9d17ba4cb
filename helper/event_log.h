#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tessarin::helper {

// What the session knew of an event when it came.
struct EventFacts {
  bool editing_password = false;  // what is typed now is secret
  bool stale = false;             // refused: stamped for another state
};

// Appends every readable session event as one line of compact JSON to a file,
// so that tests can check what reached the helper. Typed text is recorded by
// its length only, and while the password is edited the keys pressed on the
// on-screen keyboard are left out too: no password reaches the file. An event
// the session refused as meant for an earlier screen is marked
// `"stale": true`, so whoever reads the file sees which keys did nothing.
class EventLog {
 public:
  explicit EventLog(std::string path) : path_(std::move(path)) {}

  const std::string& path() const noexcept { return path_; }

  // Opens the file for each record, so a test may remove or replace it between
  // events; one write per record keeps lines whole when helpers share a file.
  Result<void> append(const nlohmann::json& event, EventFacts facts = {}) const;

 private:
  std::string path_;
};

// The event as the log records it.
nlohmann::json logged_event(const nlohmann::json& event, EventFacts facts);

}  // namespace tessarin::helper
