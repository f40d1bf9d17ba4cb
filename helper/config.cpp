/*
 * Turns the text of a key = value file into a HelperConfig and a list of problems. read_config
 * takes the text line by line, checks a line for stray bytes, the shape of its key, repeats and
 * trailing comments, and then hands the value to the reader function that key_rules gives for that
 * key. A reader either stores its value or returns an error and leaves the field as it was, so one
 * pass can collect problems from many lines. parse_config reduces that list to a single error, and
 * load_config puts the reading of the file in front of it.
 */
#include "helper/config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "helper/visible_text.h"

namespace tessarin::helper {

namespace {

// A carriage return counts as a blank so that trimmed() drops the one a CRLF file leaves on a line
// after the text is cut at its line feeds.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The result is a view into the same characters, so it is valid only as long as the caller's text;
// blanks alone give an empty view.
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

// Quotes may open and close inside a word, and pieces that touch are joined: run "a \"b\"" 'c d'e
// gives the three words run, a "b" and c de. A line of blanks gives an empty list, not an error.
Result<std::vector<std::string>> split_command(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && blank(line[at])) ++at;
    if (at == line.size()) break;
    // A word has begun once a character other than a blank is met, so a pair of quotes with
    // nothing between them still adds an empty word.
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

namespace {

Result<void> read_store_folder(std::string_view value, HelperConfig& config) {
  // Unlike the other path readers, this one refuses an empty value, since the default audit log is
  // placed in this folder. Whether the folder exists is left to check_config.
  if (value.empty() || value.front() != '/') return fail("an absolute folder is needed");
  config.store_folder = value;
  return {};
}

Result<void> read_audit_log(std::string_view value, HelperConfig& config) {
  // The test for empty must come first, because front() needs at least one character.
  if (!value.empty() && value != "off" && value.front() != '/') {
    return fail("an absolute file name, or off, is needed");
  }
  config.audit_log = value;
  return {};
}

Result<void> read_command(std::string_view value, std::vector<std::string>& into) {
  // The words are split into a temporary, so a quote left open does not disturb the command
  // already in place.
  auto words = split_command(value);
  if (!words) return fail(words.error());
  into = std::move(*words);
  return {};
}

Result<void> read_apply_command(std::string_view value, HelperConfig& config) {
  return read_command(value, config.apply_command);
}

Result<void> read_status_command(std::string_view value, HelperConfig& config) {
  return read_command(value, config.status_command);
}

Result<void> read_apply_time_limit(std::string_view value, HelperConfig& config) {
  int seconds = 0;
  const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // from_chars stops at the first character that is no digit, so rest must have reached the end:
  // 60s stops at the s and is refused, 3600 passes, 3601 does not. A number too large for int
  // comes back as an error code.
  if (error != std::errc{} || rest != value.data() + value.size() || seconds < 1 ||
      seconds > 3600) {
    return fail("a number of seconds from 1 to 3600 is needed");
  }
  config.apply_time_limit_s = seconds;
  return {};
}

Result<void> read_ui_bundle(std::string_view value, HelperConfig& config) {
  if (!value.empty() && value.front() != '/') return fail("an absolute file name is needed");
  config.ui_bundle = value;
  return {};
}

Result<void> read_native_feed(std::string_view value, HelperConfig& config) {
  if (!value.empty() && !release_address(value)) {
    return fail("an https:// address without user name or password is needed");
  }
  config.native_feed = value;
  return {};
}

// Each key and how its value is read; a new key is one more row.
struct KeyRule {
  std::string_view key;
  Result<void> (*read)(std::string_view value, HelperConfig& config);
  bool command;  // quotes keep a `#` inside a word
};
// The flag must be true for a row whose value goes through split_command; otherwise a quoted #
// after a blank would be refused as a comment.
constexpr KeyRule key_rules[] = {
    {"store_folder", read_store_folder, false},
    {"audit_log", read_audit_log, false},
    {"apply_command", read_apply_command, true},
    {"status_command", read_status_command, true},
    {"apply_time_limit", read_apply_time_limit, false},
    {"ui_bundle", read_ui_bundle, false},
    {"native_feed", read_native_feed, false},
};

// Where a `#` that follows a blank (or opens the value) stands outside
// quotes, npos when there is none.
std::size_t trailing_comment(std::string_view value, bool command) {
  // Holds the open quote character, or 0 outside quotes. The quoting here has to match
  // split_command, or the two would disagree on which # belongs to a word. A quote that never
  // closes gives npos, and the splitter then reports it.
  char quote = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (quote != 0) {
      if (c == '\\' && quote == '"' && at + 1 < value.size()) {
        ++at;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (command && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == '#' && (at == 0 || blank(value[at - 1]))) {
      // In /srv/x # main the # at index 7 follows a blank and is returned; in /srv/x#1 it is part
      // of the value.
      return at;
    }
  }
  return std::string_view::npos;
}

// The first byte of a line that is no text: a NUL or another control
// character (a tab is a blank, a carriage return ends a line written on
// another system).
std::optional<std::size_t> control_character(std::string_view line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    // Without the cast, bytes of UTF-8 text above 0x7F would be negative where char is signed, and
    // would pass for control characters below 0x20.
    const auto c = static_cast<unsigned char>(line[at]);
    if ((c < 0x20 && c != '\t' && !(c == '\r' && at + 1 == line.size())) || c == 0x7F) return at;
  }
  return std::nullopt;
}

// The character that `text` begins with, by its code point ("U+00A0"), or
// itself in quotes when it is plain ASCII.
std::string character_name(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return std::string("\"") + static_cast<char>(lead) + "\"";
  char32_t code = 0;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A sequence cut short by the end of the text is taken as one byte, so the loop below does not
  // read past it.
  if (length > text.size()) length = 1;
  // The mask keeps the lead byte's share of the code. For C2 A0 the length is 2, the mask 0x1F and
  // the code 2; the next byte makes it 2 * 64 + 0x20 = 0xA0, written U+00A0.
  code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
  return name;
}

std::string byte_name(unsigned char c) {
  if (c == 0) return "a NUL byte";
  char text[40];
  std::snprintf(text, sizeof text, "the control character 0x%02X", c);
  return text;
}

}  // namespace

ConfigReading read_config(std::string_view text, std::string_view file_name) {
  ConfigReading reading;
  HelperConfig& config = reading.config;
  std::set<std::string, std::less<>> seen;
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Each turn takes off a line and its line feed, so the loop ends; a last line without a line
    // feed takes all that is left.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    const std::string where = std::string(file_name) + " line " + std::to_string(number);
    const auto problem = [&](std::string said) { reading.problems.push_back(std::move(said)); };

    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (number == 1 && line.starts_with(byte_order_mark)) {
      problem(where +
              ": the file begins with a byte-order mark (the bytes EF BB BF), which "
              "the helper does not skip: save the file as UTF-8 without one");
      line.remove_prefix(byte_order_mark.size());
    }
    // Runs before comments are skipped, so a NUL inside a comment line is reported too.
    if (const auto at = control_character(line)) {
      problem(where + ": " + byte_name(static_cast<unsigned char>(line[*at])) + " at column " +
              std::to_string(*at + 1) + "; a configuration line holds text only");
      continue;
    }
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      problem(where + ": expected key = value");
      continue;
    }
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (key.empty()) {
      problem(where + ": no key before the =");
      continue;
    }
    if (const auto odd = std::find_if_not(key.begin(), key.end(), key_character);
        odd != key.end()) {
      problem(where + ": \"" + visible_text(key) + "\" is not a key (" +
              character_name(key.substr(static_cast<std::size_t>(odd - key.begin()))) +
              " at column " +
              std::to_string(line.find(key) + static_cast<std::size_t>(odd - key.begin()) + 1) +
              "; keys are lower-case letters, digits and _)");
      continue;
    }
    const std::string named = where + ", " + std::string(key);
    // A key counts as seen from its first line, even when that line was refused or the key is
    // unknown. The repeated value is dropped, and the key is not added to unread on its account.
    if (!seen.emplace(key).second) {
      problem(named + ": the key is already set above");
      continue;
    }
    const auto rule = std::find_if(std::begin(key_rules), std::end(key_rules),
                                   [&](const KeyRule& one) { return one.key == key; });
    if (rule == std::end(key_rules)) {
      problem(named + ": unknown key");
      continue;
    }
    // Must come before the reader: read_store_folder looks only at the first character and would
    // take /srv/x # main whole as a folder name.
    if (const auto at = trailing_comment(value, rule->command); at != std::string_view::npos) {
      problem(named + ": \"" + visible_text(value.substr(at)) +
              "\" follows the value; a comment must be on a line of its own" +
              (rule->command ? " (quote a # that belongs to the command)" : ""));
      reading.unread.emplace_back(key);
      continue;
    }
    if (auto read = rule->read(value, config); !read) {
      problem(named + ": " + read.error());
      // The field still holds its default here; listing the key lets check_config leave that
      // default unchecked.
      reading.unread.emplace_back(key);
    }
  }
  return reading;
}

Result<HelperConfig> parse_config(std::string_view text, std::string_view file_name) {
  auto reading = read_config(text, file_name);
  // One problem refuses the whole configuration, so the caller gets no mix of values read and
  // defaults left standing.
  if (reading.problems.empty()) return std::move(reading.config);
  std::string first = std::move(reading.problems.front());
  // The list is not empty here, so the subtraction cannot wrap. Three problems give the first one
  // followed by "and 2 more".
  if (const std::size_t more = reading.problems.size() - 1; more > 0) {
    first += " (and " + std::to_string(more) + " more: gui-session --check-config lists them)";
  }
  return fail(std::move(first));
}

Result<std::optional<HelperConfig>> load_config(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // errno is read at once, while it still tells why the open failed. Only ENOENT means no
    // configuration; a file this account may not open is an error, so it does not pass for a
    // missing one.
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
