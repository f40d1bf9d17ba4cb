/*
 * Turns the JSON text of an offered bundle into a UiBundle that owns its bytes, or into the error
 * text of the first failed check. The text is copied into padded scratch memory and parsed there
 * into a BundleShape, which mostly holds views. The files are then decoded and hashed in path
 * order while a manifest text grows beside them, and the digest of that manifest must equal the
 * stated version. The views last only as long as the scratch is leased, so what the result needs
 * is copied or moved out before the lease ends.
 */
#include "host/ui_bundle/validate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <openssl/sha.h>
#include <simdjson.h>

#include "core/base64.h"

namespace tessarin::host {

namespace {

constexpr bool is_path_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '/';
}

// The parser and the padded copy of the text, kept between bundles: a large
// bundle then costs no fresh memory for them (fresh pages are slow here).
struct ParseScratch {
  simdjson::ondemand::parser parser;
  std::string padded;
};

// Applied to the text copy and to the parser separately, 4 MiB each, so kept_bytes() can reach 8
// MiB. Either one above the limit discards both.
constexpr std::size_t kept_scratch_limit = std::size_t{4} << 20;

// Holds at most one idle scratch, handed over by moving the pointer; the mutex guards the pointer
// alone, not the work done with the scratch.
class ScratchShelf {
 public:
  std::unique_ptr<ParseScratch> take() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // The move leaves spare_ null, so a second check that starts meanwhile finds nothing here
      // and gets a scratch of its own.
      if (spare_) return std::move(spare_);
    }
    return std::make_unique<ParseScratch>();
  }
  // Scratch grown by a large bundle is released rather than kept for the
  // life of the process.
  void give_back(std::unique_ptr<ParseScratch> scratch) noexcept {
    if (scratch->padded.capacity() > kept_scratch_limit ||
        scratch->parser.capacity() > kept_scratch_limit) {
      return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // When two checks overlap, the first to finish fills the shelf. The other's scratch is freed
    // with the parameter, after the lock is released.
    if (!spare_) spare_ = std::move(scratch);
  }

  std::size_t kept_bytes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return spare_ ? spare_->padded.capacity() + spare_->parser.capacity() : 0;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<ParseScratch> spare_;
};

ScratchShelf& scratch_shelf() {
  static ScratchShelf shelf;
  return shelf;
}

// Gives the scratch back on every way out of a check, early returns and exceptions included.
struct ScratchLease {
  ScratchLease() : scratch(scratch_shelf().take()) {}
  ~ScratchLease() { scratch_shelf().give_back(std::move(scratch)); }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  std::unique_ptr<ParseScratch> scratch;
};

// One member of `files`, its strings pointing into the padded text or the
// parser's string buffer.
struct FileEntry {
  // Owned, unlike the two views below, because it is later moved into the bundle's map, which
  // outlives the scratch.
  std::string path;
  std::string_view data;
  std::string_view sha256;
};

struct BundleShape {
  // Kept apart from the shape check, so that another protocol number is reported as unsupported
  // and not as malformed.
  bool protocol_is_one = false;
  std::string_view version;
  std::vector<FileEntry> files;
};

using simdjson::ondemand::json_type;

// A raw token reaches up to the next one, so the 1 in {"protocol": 1 } arrives with a space behind
// it; untrimmed, the closing quote and the "1" comparison would be missed.
std::string_view trim_token(std::string_view token) {
  const auto end = token.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos ? std::string_view() : token.substr(0, end + 1);
}

// A string member without copying it: the raw text between the quotes when it
// holds no escape (Base64 never needs one), otherwise the unescaped string.
bool read_string(simdjson::ondemand::value& value, std::string_view& out) {
  json_type type;
  if (value.type().get(type) != simdjson::SUCCESS || type != json_type::string) return false;
  const std::string_view token = trim_token(value.raw_json_token());
  if (token.size() < 2) return false;
  const std::string_view raw = token.substr(1, token.size() - 2);
  if (std::memchr(raw.data(), '\\', raw.size()) == nullptr) {
    out = raw;
    return true;
  }
  // Unescaping writes into the parser's string buffer, so this view too stays good until the
  // parser starts on another text.
  return value.get_string().get(out) == simdjson::SUCCESS;
}

// JSON has one number type: an integer is a number written without fraction
// or exponent, whatever its size.
bool read_integer_is_one(simdjson::ondemand::value& value, bool& is_one) {
  json_type type;
  if (value.type().get(type) != simdjson::SUCCESS || type != json_type::number) return false;
  const std::string_view token = trim_token(value.raw_json_token());
  if (token.find_first_of(".eE") != std::string_view::npos) return false;
  // Compared as text, so no size can overflow: 1 gives true, and 2 or a number of thirty digits
  // gives false yet still counts as well formed. 1.0 and 1e0 were refused above.
  is_one = token == "1";
  return true;
}

// Both members must occur exactly once, in either order. Members with other names are skipped, so
// they do not make an entry invalid.
bool read_file_entry(simdjson::ondemand::value& value, FileEntry& entry) {
  simdjson::ondemand::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  bool has_data = false;
  bool has_sha256 = false;
  for (auto result : object) {
    simdjson::ondemand::field member;
    std::string_view key;
    if (std::move(result).get(member) != simdjson::SUCCESS) return false;
    if (member.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (key == "data") {
      if (has_data || !read_string(member.value(), entry.data)) return false;
      has_data = true;
    } else if (key == "sha256") {
      if (has_sha256 || !read_string(member.value(), entry.sha256)) return false;
      has_sha256 = true;
    }
  }
  return has_data && has_sha256;
}

// Leaves the entries sorted by path bytes, whatever their order in the JSON. The twin search here,
// the index.html lookup, the manifest text and the map insertion in validate_ui_bundle all rely on
// that order.
bool read_files(simdjson::ondemand::value& value, std::vector<FileEntry>& files) {
  simdjson::ondemand::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  for (auto result : object) {
    simdjson::ondemand::field member;
    std::string_view path;
    if (std::move(result).get(member) != simdjson::SUCCESS) return false;
    if (member.unescaped_key().get(path) != simdjson::SUCCESS) return false;
    FileEntry entry;
    entry.path.assign(path);
    if (!read_file_entry(member.value(), entry)) return false;
    files.push_back(std::move(entry));
  }
  // Two entries under one path would leave the manifest ambiguous.
  std::sort(files.begin(), files.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  const auto twin =
      std::adjacent_find(files.begin(), files.end(),
                         [](const FileEntry& a, const FileEntry& b) { return a.path == b.path; });
  return twin == files.end();
}

// Check 1: the shape of the whole value, before anything else is judged.
bool read_shape(ParseScratch& scratch, BundleShape& shape) {
  // The capacity tells simdjson how far it may read past the end of the text; without enough spare
  // room, iterate() reports an error.
  const simdjson::padded_string_view view(scratch.padded.data(), scratch.padded.size(),
                                          scratch.padded.capacity());
  // The document ends with this function, but the views stored in shape do not depend on it: they
  // point into the scratch.
  simdjson::ondemand::document document;
  if (scratch.parser.iterate(view).get(document) != simdjson::SUCCESS) return false;
  simdjson::ondemand::object root;
  if (document.get_object().get(root) != simdjson::SUCCESS) return false;

  bool has_protocol = false;
  bool has_version = false;
  bool has_files = false;
  for (auto result : root) {
    simdjson::ondemand::field member;
    std::string_view key;
    if (std::move(result).get(member) != simdjson::SUCCESS) return false;
    if (member.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (key == "protocol") {
      if (has_protocol || !read_integer_is_one(member.value(), shape.protocol_is_one)) return false;
      has_protocol = true;
    } else if (key == "version") {
      if (has_version || !read_string(member.value(), shape.version)) return false;
      has_version = true;
    } else if (key == "files") {
      if (has_files || !read_files(member.value(), shape.files)) return false;
      has_files = true;
    }
  }
  return has_protocol && has_version && has_files;
}

}  // namespace

bool is_valid_asset_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (!std::all_of(path.begin(), path.end(), is_path_byte)) return false;
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    // For "game/a.png" the first pass takes "game" and moves start to 5, the second takes "a.png"
    // and ends the loop. "game//a.png" and "game/" each yield an empty segment and are refused.
    // Only a segment that is exactly ".." is barred, so "a..b.png" passes this test.
    const auto segment =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment.empty() || segment == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return content_type_for(path).has_value();
}

std::array<char, 64> sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char digits[] = "0123456789abcdef";
  std::array<char, 64> hex{};
  for (std::size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    // High half first: the byte 0xa3 becomes 'a', then '3'. The array has no terminating zero, so
    // callers must pass its size along.
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 0x0f];
  }
  return hex;
}

Result<std::string> check_ui_bundle_file(std::string_view path, std::string_view data,
                                         std::string_view sha256) {
  if (!is_valid_asset_path(path)) return fail(errors::invalid_path);

  const auto size = base64_decoded_size(data);
  if (!size) return fail(errors::invalid_encoding);
  // Decoded straight into the file's own storage. (resize_and_overwrite
  // would spare the zero fill, but libstdc++ 12 gets its length wrong.)
  std::string bytes(*size, '\0');
  // A size that could be computed does not prove the text valid; decoding can still fail here.
  if (!decode_base64(data, bytes.data())) return fail(errors::invalid_encoding);

  const auto digest = sha256_hex(bytes);
  // An exact text comparison: the right digest in uppercase, or with a space added, is a mismatch.
  if (sha256 != std::string_view(digest.data(), digest.size())) {
    return fail(errors::asset_hash_mismatch);
  }
  return bytes;
}

std::size_t ui_bundle_scratch_bytes() { return scratch_shelf().kept_bytes(); }

Result<UiBundle> validate_ui_bundle(const JsonText& value) {
  // Must be declared before shape and stay until the return, since shape's views point into this
  // scratch.
  ScratchLease lease;
  ParseScratch& scratch = *lease.scratch;
  const std::string_view text = value.text();
  // Reserving first gives the string its padding; assign() then fills it without giving up
  // capacity.
  scratch.padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  scratch.padded.assign(text);

  BundleShape shape;
  if (!read_shape(scratch, shape)) return fail(errors::invalid_bundle);

  constexpr std::string_view index_path = "index.html";
  const auto index = std::lower_bound(
      shape.files.begin(), shape.files.end(), index_path,
      [](const FileEntry& file, std::string_view path) { return file.path < path; });
  const bool has_index = index != shape.files.end() && index->path == index_path;
  // Judged before any file is decoded, so an unsupported bundle costs only the parse. It also
  // means that the file list is never empty from here on.
  if (!shape.protocol_is_one || !has_index) return fail(errors::unsupported_bundle);

  std::string manifest;
  std::vector<std::string> contents;
  contents.reserve(shape.files.size());
  for (const auto& file : shape.files) {
    auto bytes = check_ui_bundle_file(file.path, file.data, file.sha256);
    if (!bytes) return fail(std::move(bytes.error()));
    // The digest has just matched the bytes.
    manifest.append(file.path);
    // A valid path contains neither a zero byte nor a line feed, so records cannot run into each
    // other. The one for "index.html" takes 10 + 1 + 64 + 1 = 76 bytes.
    manifest.push_back('\0');
    manifest.append(file.sha256);
    manifest.push_back('\n');
    // Keeps contents parallel to shape.files, which the final loop needs to pair them by index.
    contents.push_back(std::move(*bytes));
  }

  const auto release = sha256_hex(manifest);
  if (shape.version != std::string_view(release.data(), release.size())) {
    return fail(errors::release_hash_mismatch);
  }

  UiBundle bundle;
  bundle.version.assign(shape.version);
  // Paths arrive sorted and without duplicates, so the end is always the right hint and no
  // insertion has to search. Moving the paths out leaves shape.files unfit for further lookups.
  for (std::size_t i = 0; i < shape.files.size(); ++i) {
    bundle.files.emplace_hint(bundle.files.end(), std::move(shape.files[i].path),
                              std::move(contents[i]));
  }
  return bundle;
}

}  // namespace tessarin::host
