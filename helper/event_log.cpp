/*
 * Turns a session event into a record without its typed text and appends it to the log file as one
 * line. logged_event makes the reduced copy, and append writes it and reports the first error met.
 */
#include "helper/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessarin::helper {

namespace {

std::string log_failure(const std::string& path, int error) {
  return "Cannot write event log " + path + ": " + std::strerror(error);
}

}  // namespace

nlohmann::json logged_event(const nlohmann::json& event, EventFacts facts) {
  nlohmann::json logged = event;
  if (const auto text = logged.find("text"); text != logged.end()) {
    // The length counts UTF-8 bytes, not characters; a text that is not a string is recorded as 0.
    const std::size_t length = text->is_string() ? text->get_ref<const std::string&>().size() : 0;
    logged.erase(text);
    logged["text_length"] = length;
  }
  const auto action = logged.find("action");
  const bool key = action != logged.end() && action->is_string() &&
                   (*action == "key_activate" || *action == "key_select");
  // The index of a key would spell out the password one character at a time.
  if (facts.editing_password && key) logged.erase("index");
  if (facts.stale) logged["stale"] = true;
  return logged;
}

Result<void> EventLog::append(const nlohmann::json& event, EventFacts facts) const {
  // Invalid UTF-8 is replaced, since dump would otherwise throw.
  std::string record = logged_event(event, facts)
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  record.push_back('\n');

  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(log_failure(path_, errno));
  int error = 0;
  for (std::size_t at = 0; at < record.size();) {
    const ssize_t put = ::write(fd, record.data() + at, record.size() - at);
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as an I/O error, so the loop cannot spin without progress.
    if (put <= 0) {
      error = put < 0 ? errno : EIO;
      break;
    }
    at += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return fail(log_failure(path_, error));
  return {};
}

}  // namespace tessarin::helper
