// gui-session --check-config: what an administrator learns of the
// configuration before an operator does.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helper/config.h"
#include "helper/visible_text.h"

namespace tessarin::helper {

namespace {

// Names the real user id, which is also the one access() judges by, so a message speaks of the
// account whose rights were tested.
std::string uid_text() {
  return "this account (uid " + std::to_string(::getuid()) + ")";
}

// A folder the helper writes in: there and usable, or makeable by this
// account (the helper makes missing folders, for their owner only).
void check_folder(const std::string& folder, const std::string& key,
                  std::vector<std::string>& problems, std::vector<std::string>& fine) {
  struct stat info {};
  // stat follows symbolic links, so a link to a folder passes as a folder. Whichever way the
  // function ends, it adds one line, to problems or to fine.
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return problems.push_back(key + ": " + folder + " is not a folder");
    // X_OK is asked for besides read and write because files inside a folder cannot be reached by
    // name without search permission.
    if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
      return problems.push_back(key + ": " + uid_text() + " cannot write in " + folder +
                                ": give it to the account that runs the game");
    }
    // 077 covers the bits of the group and of all others: mode 0750 leaves 050 and is reported,
    // 0700 leaves 0 and passes.
    if ((info.st_mode & 077) != 0) {
      char mode[8];
      // The mask drops the file type that st_mode also holds, so at most four octal digits and the
      // closing zero go into the buffer.
      std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
      return problems.push_back(key + ": " + folder + " is open to other accounts (mode " + mode +
                                ") and holds the game password: chmod 700 " + folder);
    }
    return fine.push_back(key + " " + folder);
  }
  std::filesystem::path above = std::filesystem::path(folder).parent_path();
  std::error_code error;
  // Climbs to the nearest folder that exists, since missing ones in between can be made as well.
  // For /var/lib/tessarin/ the trailing slash makes parent_path() give /var/lib/tessarin first; if
  // that is missing, the climb goes on to /var/lib. With an error_code, exists() returns false
  // instead of throwing when it cannot look.
  while (!above.empty() && above != above.root_path() && !std::filesystem::exists(above, error)) {
    above = above.parent_path();
  }
  if (above.empty() || !std::filesystem::is_directory(above, error) ||
      ::access(above.c_str(), W_OK | X_OK) != 0) {
    return problems.push_back(key + ": " + folder + " does not exist, and " + uid_text() +
                              " cannot make it in " + above.string());
  }
  fine.push_back(key + " " + folder + " does not exist yet; the first save makes it");
}

// The default path is built from store_folder, so this needs a store folder that was read without
// a problem; check_config calls it only then.
void check_audit_log(const HelperConfig& config, std::vector<std::string>& problems,
                     std::vector<std::string>& fine) {
  if (config.audit_log == "off") return fine.push_back("audit_log off: no audit log is written");
  const std::string path = config.audit_log.empty()
                               ? (std::filesystem::path(config.store_folder) / "audit.log").string()
                               : config.audit_log;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return problems.push_back("audit_log: " + path + " is not a file");
    if (::access(path.c_str(), W_OK) != 0) {
      return problems.push_back("audit_log: " + uid_text() + " cannot write " + path);
    }
    return fine.push_back("audit_log " + path);
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  std::error_code error;
  // Takes off trailing slashes so that two spellings of a folder compare equal: the store folder
  // /var/lib/tessarin/ and /var/lib/tessarin, the parent of its audit.log. A lone / is kept.
  const auto plain = [](std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
  };
  // check_folder has already reported on this folder, which may not exist yet but be makeable;
  // testing it again below would then report a problem where there is none.
  if (plain(folder) == plain(config.store_folder)) {  // made with the store folder
    return fine.push_back("audit_log " + path + " (begun at the first Apply)");
  }
  if (!std::filesystem::is_directory(folder, error) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
    return problems.push_back("audit_log: " + uid_text() + " cannot make " + path +
                              " (the folder " + folder + " is missing or not writable)");
  }
  fine.push_back("audit_log " + path + " (begun at the first Apply)");
}

// The program a command line starts, found as the helper's posix_spawnp finds it.
void check_command(const std::vector<std::string>& words, const std::string& key,
                   std::vector<std::string>& problems, std::vector<std::string>& fine) {
  // No words means that no command is configured, and front() below needs at least one.
  if (words.empty()) return;
  const std::string& program = words.front();
  std::vector<std::string> candidates;
  // A name with a slash in it is not searched for but taken as it stands, relative to the current
  // folder unless it begins with /.
  if (program.find('/') != std::string::npos) {
    candidates.push_back(program);
  } else {
    const char* search = std::getenv("PATH");
    std::string_view folders = search != nullptr ? search : "/usr/bin:/bin";
    while (true) {
      const auto colon = folders.find(':');
      const std::string_view folder = folders.substr(0, colon);
      // An empty entry in PATH stands for the current folder: with /a::/b, program x gives /a/x,
      // ./x and /b/x, tried in that order.
      candidates.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" +
                           program);
      if (colon == std::string_view::npos) break;
      folders.remove_prefix(colon + 1);
    }
  }
  // A candidate that exists but cannot be run is only noted here, and the search goes on, as a
  // later folder may hold a usable one. If none does, the last such finding is reported, which
  // says more than that the program is missing.
  std::string found_but;
  for (const auto& candidate : candidates) {
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode)) {
      found_but = candidate + " is not a file";
    } else if (::access(candidate.c_str(), X_OK) != 0) {
      found_but = candidate + " is not executable by " + uid_text();
    } else {
      return fine.push_back(key + " " + candidate);
    }
  }
  if (!found_but.empty()) return problems.push_back(key + ": " + found_but);
  problems.push_back(key + ": " + visible_text(program) +
                     (candidates.size() == 1 ? " does not exist" : " is not on the search path"));
}

// The bundle is read at every check the program makes: it must be a file the
// helper's account can read.
void check_ui_bundle(const std::string& path, std::vector<std::string>& problems,
                     std::vector<std::string>& fine) {
  // An empty path means that no bundle is offered, which is neither a problem nor worth a line in
  // the report.
  if (path.empty()) return;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return problems.push_back("ui_bundle: " + path + " does not exist");
  }
  if (!S_ISREG(info.st_mode)) return problems.push_back("ui_bundle: " + path + " is not a file");
  if (::access(path.c_str(), R_OK) != 0) {
    return problems.push_back("ui_bundle: " + uid_text() + " cannot read " + path);
  }
  fine.push_back("ui_bundle " + path);
}

}  // namespace

// Unlike load_config, this counts a missing file as a failure. Problems in the text and problems
// found on the server go into one list, and the result depends on both.
bool check_config(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    out += path + ": " + std::strerror(errno) + "\n";
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  auto reading = read_config(text.str(), path);
  // Only the list of problems is moved out; the config and the unread keys stay in reading and are
  // used below.
  std::vector<std::string> problems = std::move(reading.problems);
  std::vector<std::string> fine;
  // A key the file does not mention counts as read, so without a store_folder line the default
  // folder is the one checked.
  const HelperConfig& config = reading.config;
  // What a line with a problem names is not checked: the helper would not
  // use it either.
  if (reading.read("store_folder"))
    check_folder(config.store_folder, "store_folder", problems, fine);
  if (reading.read("store_folder") && reading.read("audit_log")) {
    check_audit_log(config, problems, fine);
  }
  if (reading.read("apply_command")) {
    // An Apply without a command still works but reaches no game host, so the report says so;
    // check_command then returns without adding a line.
    if (config.apply_command.empty()) {
      fine.push_back("no apply_command: Apply only saves the settings");
    }
    check_command(config.apply_command, "apply_command", problems, fine);
  }
  if (reading.read("status_command")) {
    check_command(config.status_command, "status_command", problems, fine);
  }
  if (reading.read("ui_bundle")) check_ui_bundle(config.ui_bundle, problems, fine);
  // Problems are written before the lines that passed, and the count comes last.
  for (const auto& line : problems) out += line + "\n";
  for (const auto& line : fine) out += "ok: " + line + "\n";
  if (problems.empty()) {
    out += path + ": no problem found\n";
  } else {
    out += path + ": " + std::to_string(problems.size()) +
           (problems.size() == 1 ? " problem\n" : " problems\n");
  }
  return problems.empty();
}

}  // namespace tessarin::helper
