#include "helper/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/wipe.h"
#include "helper/editor.h"

namespace tessarin::helper {

namespace {

constexpr int record_format = 1;

void wipe_string(std::string& text) {
  wipe_bytes(text.data(), text.capacity() + 1);
  text.clear();
}

std::string system_error(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Creates the missing folders of `folder`, each for its owner only.
Result<void> make_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  if (auto parent = make_folders(folder.parent_path()); !parent) return parent;
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int failure = errno;
    // Made meanwhile by someone else is fine; a file in the way is not.
    if (failure != EEXIST || !std::filesystem::is_directory(folder, error)) {
      return fail(
          system_error("Cannot create " + folder.string(), failure == EEXIST ? ENOTDIR : failure));
    }
  }
  return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return fail(std::strerror(put < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

template <class T>
Result<T> member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return fail(std::string("no ") + name);
  if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return fail(std::string(name) + " is not a boolean");
  } else if constexpr (std::is_same_v<T, int>) {
    if (!found->is_number_integer()) return fail(std::string(name) + " is not an integer");
    const auto value = found->get<std::int64_t>();
    if (value < -1'000'000 || value > 1'000'000)
      return fail(std::string(name) + " is out of range");
    return static_cast<int>(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return fail(std::string(name) + " is not a string");
  }
  return found->get<T>();
}

#define TRY_MEMBER(into, type, object, name)             \
  do {                                                   \
    auto value_ = member<type>(object, name);            \
    if (!value_) return fail(std::move(value_).error()); \
    into = std::move(*value_);                           \
  } while (false)

Result<CommonSettings> read_common(const nlohmann::json& object) {
  if (!object.is_object()) return fail("common is not an object");
  CommonSettings common;
  TRY_MEMBER(common.max_characters, int, object, "max_characters");
  TRY_MEMBER(common.friendly_fire, bool, object, "friendly_fire");
  TRY_MEMBER(common.lock_on, bool, object, "lock_on");
  TRY_MEMBER(common.enemy_nametags, bool, object, "enemy_nametags");
  TRY_MEMBER(common.silent_mode, bool, object, "silent_mode");
  TRY_MEMBER(common.auto_assign_teams, bool, object, "auto_assign_teams");
  TRY_MEMBER(common.switch_positions, bool, object, "switch_positions");
  TRY_MEMBER(common.team_kill_limit, int, object, "team_kill_limit");
  TRY_MEMBER(common.idle_minutes, int, object, "idle_minutes");
  const auto mask = object.find("weapon_mask");
  if (mask == object.end() || !mask->is_array() || mask->size() > weapon_mask_size) {
    return fail("weapon_mask is not an array of at most 16 bytes");
  }
  for (const auto& byte : *mask) {
    if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) {
      return fail("weapon_mask holds a value that is no byte");
    }
    common.weapon_mask.push_back(byte.get<std::uint8_t>());
  }
  common.weapon_mask.resize(weapon_mask_size, 0);
  return common;
}

Result<StoredSettings> read_record(const nlohmann::json& record) {
  if (!record.is_object()) return fail("not an object");
  int format = 0;
  TRY_MEMBER(format, int, record, "format");
  if (format != record_format) return fail("format " + std::to_string(format) + " is unknown");
  StoredSettings stored;
  int revision = 0;
  TRY_MEMBER(revision, int, record, "revision");
  if (revision < 1) return fail("revision is below 1");
  stored.revision = static_cast<std::uint64_t>(revision);

  const auto settings = record.find("settings");
  if (settings == record.end() || !settings->is_object()) return fail("no settings");
  Draft& draft = stored.draft;
  std::string text;
  TRY_MEMBER(text, std::string, *settings, "name");
  draft.name = Editor(EditField::name, text).text_utf8();
  TRY_MEMBER(text, std::string, *settings, "comment");
  draft.comment = Editor(EditField::comment, text).text_utf8();
  TRY_MEMBER(draft.condition, int, *settings, "condition");
  const auto password = settings->find("password");
  if (password == settings->end() || !password->is_string()) return fail("no password");
  draft.password = Editor(EditField::password, password->get_ref<const std::string&>()).secret();
  if (settings->contains("briefing_minutes")) {
    int minutes = 0;
    TRY_MEMBER(minutes, int, *settings, "briefing_minutes");
    draft.briefing_minutes = minutes;
  }
  if (const auto tdm = settings->find("tdm"); tdm != settings->end()) {
    if (!tdm->is_object()) return fail("tdm is not an object");
    TdmSettings values;
    TRY_MEMBER(values.minutes, int, *tdm, "minutes");
    TRY_MEMBER(values.rounds, int, *tdm, "rounds");
    TRY_MEMBER(values.tickets, int, *tdm, "tickets");
    draft.tdm = values;
  }
  if (const auto common = settings->find("common"); common != settings->end()) {
    auto values = read_common(*common);
    if (!values) return fail(values.error());
    draft.common = std::move(*values);
  }

  const auto rotation = record.find("rotation");
  if (rotation == record.end() || !rotation->is_array() || rotation->size() > max_rotation) {
    return fail("rotation is not a list of at most 15 games");
  }
  for (const auto& game : *rotation) {
    if (!game.is_object()) return fail("a rotation entry is not an object");
    RotationEntry entry;
    TRY_MEMBER(entry.rule, int, game, "rule");
    TRY_MEMBER(entry.map, int, game, "map");
    TRY_MEMBER(entry.drebin, bool, game, "drebin");
    stored.rotation.push_back(entry);
  }
  return stored;
}

#undef TRY_MEMBER

}  // namespace

std::string settings_record(const Draft& draft, const std::vector<RotationEntry>& rotation,
                            std::uint64_t revision) {
  nlohmann::json settings = draft_reply(draft);
  settings.erase("password_length");
  settings["password"] = std::string(draft.password.view());
  nlohmann::json record = {
      {"format", record_format},
      {"revision", revision},
      {"settings", std::move(settings)},
      {"rotation", rotation_reply(rotation)},
  };
  std::string text = record.dump(2);
  wipe_string(record["settings"]["password"].get_ref<std::string&>());
  text.push_back('\n');
  return text;
}

Result<StoredSettings> read_settings_record(std::string_view text) {
  auto record = nlohmann::json::parse(text, nullptr, false);
  if (record.is_discarded()) return fail("not JSON");
  auto stored = read_record(record);
  if (record.is_object() && record.contains("settings") && record["settings"].is_object()) {
    auto& password = record["settings"]["password"];
    if (password.is_string()) wipe_string(password.get_ref<std::string&>());
  }
  return stored;
}

Result<std::optional<StoredSettings>> SettingsStore::load() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<StoredSettings>();
    return fail(system_error("Cannot open the settings file " + path_, errno));
  }
  // Room for the whole file up front, so growing leaves no copy of the password.
  std::string text;
  if (struct stat info{}; ::fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size < (1 << 20)) {
    text.reserve(static_cast<std::size_t>(info.st_size) + 1);
  }
  int error = 0;
  for (char chunk[4096];;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    wipe_bytes(chunk, sizeof chunk);
  }
  ::close(fd);
  if (error != 0) {
    wipe_string(text);
    return fail(system_error("Cannot read the settings file " + path_, error));
  }
  auto stored = read_settings_record(text);
  wipe_string(text);
  if (!stored) return fail("The settings file " + path_ + " is not valid: " + stored.error());
  return std::optional<StoredSettings>(std::move(*stored));
}

Result<void> SettingsStore::save(const Draft& draft, const std::vector<RotationEntry>& rotation,
                                 std::uint64_t revision) const {
  const std::filesystem::path target(path_);
  if (auto folders = make_folders(target.parent_path()); !folders) return folders;
  const std::string temporary = path_ + ".new-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());  // a leftover of an earlier crash with the same id
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(system_error("Cannot write the settings file " + temporary, errno));

  std::string text = settings_record(draft, rotation, revision);
  auto written = write_all(fd, text);
  wipe_string(text);
  if (written && ::fsync(fd) != 0) written = fail(std::strerror(errno));
  if (::close(fd) != 0 && written) written = fail(std::strerror(errno));
  if (written && ::rename(temporary.c_str(), path_.c_str()) != 0) {
    written = fail(std::strerror(errno));
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return fail("Cannot write the settings file " + path_ + ": " + written.error());
  }
  // The rename itself is made durable by flushing the folder.
  const std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::string settings_path(const char* explicit_path, const char* state_home, const char* home) {
  if (explicit_path != nullptr && *explicit_path != '\0') return explicit_path;
  // Only an absolute XDG folder counts; a relative one is to be ignored.
  if (state_home != nullptr && *state_home == '/') {
    return std::string(state_home) + "/tessarin/gui-session.json";
  }
  if (home != nullptr && *home != '\0')
    return std::string(home) + "/.local/state/tessarin/gui-session.json";
  return {};
}

}  // namespace tessarin::helper
