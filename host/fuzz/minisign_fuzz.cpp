// libFuzzer target: the minisign public key reader and the signature file
// reader over arbitrary text.
//
// Input layout: byte 0 even: the rest is a public key as it is built into the
// program; odd: the rest is a signature file checked against the corpus's key
// over the corpus's payload. Any text may be refused, with a text; none may
// crash the reader or read outside what it was given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "host/native_update/minisign.h"

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "minisign_fuzz: %s\n", what);
  std::abort();
}

// The corpus's throwaway key (minisign -G -W), as the key line alone, and
// what its signatures in the corpus were made over.
constexpr std::string_view corpus_key = "RWR4J8uoA+23CDsKxNVRO6yQoIcOsZLHkhQ6LGd8mPS1cKaZT5IQjCcC";
constexpr std::string_view payload = "a release installer\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarin::native_update;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    auto key = parse_public_key(text);
    if (!key) check(!key.error().empty(), "a refused key has no error text");
    return 0;
  }
  static const auto key = parse_public_key(corpus_key);
  check(key.has_value(), "the corpus's key does not parse");
  auto verified = verify_signature(*key, text, std::as_bytes(std::span(payload)));
  if (!verified) check(!verified.error().empty(), "a refused signature has no error text");
  return 0;
}
