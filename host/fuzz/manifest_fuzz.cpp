// libFuzzer target: the release manifest reader over arbitrary feed answers.
//
// Input layout: byte 0 is the length of a target name that follows (up to
// 31 bytes; the build's own target when 0), the rest is the manifest text.
// Checked for every manifest that is read: its version text parses on its
// own to the same version, which orders equal to itself; the installer
// lookup answers without failing in another way than with a text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/native_update/manifest.h"
#include "host/native_update/version.h"
#include "tessarin/settings.h"

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "manifest_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarin::native_update;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t name_size = input.empty() ? 0 : std::min<std::size_t>(data[0] & 0x1f, size - 1);
  const std::string_view named = input.substr(std::min<std::size_t>(1, size), name_size);
  const std::string_view text = input.substr(std::min(size, 1 + name_size));
  const std::string_view target = named.empty() ? tessarin::settings::update_target : named;

  auto manifest = parse_manifest(text);
  if (!manifest) {
    check(!manifest.error().empty(), "a refused manifest has no error text");
    return 0;
  }
  auto again = parse_version(manifest->version_text);
  check(again.has_value(), "the version of a manifest that was read does not parse alone");
  check(*again == manifest->version, "the version parsed alone differs");
  check((manifest->version <=> manifest->version) == 0, "a version does not equal itself");

  auto installer = installer_for(*manifest, target);
  if (!installer) check(!installer.error().empty(), "a missing installer has no error text");
  return 0;
}
