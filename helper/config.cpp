#include "helper/config.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace tessarin::helper {

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// What the program accepts as a release address: https, no user name or
// password, no blank. The program checks it again; here the administrator
// learns of a wrong line before an operator does.
bool release_address(std::string_view value) {
  constexpr std::string_view scheme = "https://";
  if (!value.starts_with(scheme) || value.size() == scheme.size()) return false;
  const auto authority =
      value.substr(scheme.size(), value.find_first_of("/?#", scheme.size()) - scheme.size());
  return authority.find('@') == std::string_view::npos &&
         value.find_first_of(" \t") == std::string_view::npos;
}

bool key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Result<std::vector<std::string>> split_command(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && blank(line[at])) ++at;
    if (at == line.size()) break;
    std::string word;
    while (at < line.size() && !blank(line[at])) {
      const char c = line[at++];
      if (c == '\'') {
        const auto end = line.find('\'', at);
        if (end == std::string_view::npos) return fail("a single quote is not closed");
        word.append(line.substr(at, end - at));
        at = end + 1;
      } else if (c == '"') {
        for (;;) {
          if (at == line.size()) return fail("a double quote is not closed");
          const char inner = line[at++];
          if (inner == '"') break;
          if (inner == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\')) {
            word.push_back(line[at++]);
          } else {
            word.push_back(inner);
          }
        }
      } else {
        word.push_back(c);
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

Result<HelperConfig> parse_config(std::string_view text, std::string_view file_name) {
  HelperConfig config;
  std::set<std::string, std::less<>> seen;
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    const std::string where = std::string(file_name) + " line " + std::to_string(number);

    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return fail(where + ": expected key = value");
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    for (char c : key) {
      if (!key_character(c)) return fail(where + ": \"" + std::string(key) + "\" is not a key");
    }
    const std::string named = where + ", " + std::string(key);
    if (!seen.emplace(key).second) return fail(named + ": the key is already set above");

    if (key == "store_folder") {
      if (value.empty() || value.front() != '/')
        return fail(named + ": an absolute folder is needed");
      config.store_folder = value;
    } else if (key == "audit_log") {
      if (!value.empty() && value != "off" && value.front() != '/') {
        return fail(named + ": an absolute file name, or off, is needed");
      }
      config.audit_log = value;
    } else if (key == "apply_command" || key == "status_command") {
      auto words = split_command(value);
      if (!words) return fail(named + ": " + words.error());
      (key == "apply_command" ? config.apply_command : config.status_command) = std::move(*words);
    } else if (key == "apply_time_limit") {
      int seconds = 0;
      const auto [rest, error] =
          std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error != std::errc{} || rest != value.data() + value.size() || seconds < 1 ||
          seconds > 3600) {
        return fail(named + ": a number of seconds from 1 to 3600 is needed");
      }
      config.apply_time_limit_s = seconds;
    } else if (key == "ui_bundle") {
      if (!value.empty() && value.front() != '/')
        return fail(named + ": an absolute file name is needed");
      config.ui_bundle = value;
    } else if (key == "native_feed") {
      if (!value.empty() && !release_address(value)) {
        return fail(named + ": an https:// address without user name or password is needed");
      }
      config.native_feed = value;
    } else {
      return fail(named + ": unknown key");
    }
  }
  return config;
}

Result<std::optional<HelperConfig>> load_config(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errno == ENOENT) return std::nullopt;
    return fail("Cannot read the helper's configuration " + path + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return fail("Cannot read the helper's configuration " + path);
  auto config = parse_config(text.str(), path);
  if (!config) return fail("The helper's configuration is not valid: " + config.error());
  return std::optional<HelperConfig>(std::move(*config));
}

}  // namespace tessarin::helper
