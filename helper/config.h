#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessarin::helper {

// Where the helper's configuration lives on a server. GUI_SESSION_CONFIG names
// another file (tests).
inline constexpr const char* default_config_path = "/etc/tessarin/gui-session.conf";
inline constexpr const char* default_store_folder = "/var/lib/tessarin/";

// The server's configuration of the helper: the same for every account that
// reaches it, so every operator sees the same settings.
struct HelperConfig {
  std::string store_folder = default_store_folder;  // settings and drafts
  // The audit log; empty: audit.log in the store folder (beside the settings
  // file). "off" writes none.
  std::string audit_log;
  // Run after each saved Apply with the settings file's path as one more
  // argument; empty: no game host is configured.
  std::vector<std::string> apply_command;
  // Exit status 0: the game host runs. Empty: the helper does not know.
  std::vector<std::string> status_command;
  int apply_time_limit_s = 60;
  // The UI bundle file (tools/make-ui-bundle output) offered to every program
  // that holds another UI version; empty: none.
  std::string ui_bundle;
  // The release manifest's address, answered to "native_feed"; empty: none.
  std::string native_feed;
};

// What a configuration file holds, and every problem found in it, each
// naming the file, the line and the key ("conf line 3, store_folder: …").
// A line with a problem leaves its key as it was.
struct ConfigReading {
  HelperConfig config;
  std::vector<std::string> problems;
  std::vector<std::string> unread;  // keys given on a line with a problem
  bool read(std::string_view key) const {
    return std::find(unread.begin(), unread.end(), key) == unread.end();
  }
};

// Reads the `key = value` text of a configuration file. A line whose first
// character other than blanks is `#` is a comment; blank lines are skipped.
// A `#` after a value is no comment but a mistake, said as such: values are
// paths and commands, which may hold `#`, so it must not cut them short
// silently. A byte-order mark, a NUL byte or another control character is
// named where it stands.
ConfigReading read_config(std::string_view text, std::string_view file_name);
// The same, as the helper takes it: the first problem, and how many follow.
Result<HelperConfig> parse_config(std::string_view text, std::string_view file_name);

// Reads the file. A missing file yields std::nullopt (the helper then keeps
// the settings in the account's own state folder, as a helper run from its
// build folder does); any other problem is an error.
Result<std::optional<HelperConfig>> load_config(const std::string& path);

// gui-session --check-config: the file's problems as read_config finds them,
// then whether the store folder, the audit log and the commands it names
// exist and are usable by the account running the check. Writes a report
// to `out`; true when there is no problem.
bool check_config(const std::string& path, std::string& out);

// Splits a command line into its words: words are separated by blanks; single
// quotes keep everything up to the next single quote; double quotes keep
// everything up to the next double quote, where \" and \\ stand for " and \.
// Nothing else is interpreted: no variables, no globbing, no shell.
Result<std::vector<std::string>> split_command(std::string_view line);

}  // namespace tessarin::helper
