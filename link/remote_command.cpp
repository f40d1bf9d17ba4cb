#include "link/remote_command.h"

namespace tessarin::link {

namespace {

// The characters the build settings allow in an account or the helper's path
// (cmake/settings_checks.cmake); none of them means anything to a shell.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_./+-@%,:=").find(c) != std::string_view::npos;
}

}  // namespace

std::string shell_word(std::string_view word) {
  bool quote = word.empty();
  for (char c : word) quote = quote || !plain(c);
  if (!quote) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";  // close, an escaped quote, open again
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string remote_command(std::string_view username, const HelperPlace& place) {
  const std::string helper = shell_word(place.helper_path);
  if (username == place.service_account) {
    return "sudo -n -H -u " + shell_word(place.sudo_account) + " -- " + helper;
  }
  return helper;
}

}  // namespace tessarin::link
