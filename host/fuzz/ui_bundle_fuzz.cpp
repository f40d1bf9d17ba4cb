// libFuzzer target: the UI bundle validator over arbitrary helper answers.
//
// The input is the helper's `value` text. Checked for every bundle that is
// accepted: each path follows the path rules, and the version is the SHA-256
// of the manifest (path, zero byte, file digest, line feed, in byte order of
// the paths) computed here on its own from the accepted bytes, so a bundle
// whose files or version do not belong together is never accepted.
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "host/ui_bundle/validate.h"

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "ui_bundle_fuzz: %s\n", what);
  std::abort();
}

std::string hex_sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0f];
  }
  return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = JsonText::parse(text);
  if (!value) return 0;
  auto bundle = host::validate_ui_bundle(*value);
  if (!bundle) {
    check(!bundle.error().empty(), "a refused bundle has no error text");
    return 0;
  }
  if (bundle->empty()) return 0;
  std::string manifest;
  for (const auto& [path, bytes] : bundle->files) {
    check(host::is_valid_asset_path(path), "an accepted file breaks the path rules");
    manifest += path;
    manifest += '\0';
    manifest += hex_sha256(bytes) + "\n";
  }
  check(bundle->version == hex_sha256(manifest), "an accepted version does not name its files");
  return 0;
}
