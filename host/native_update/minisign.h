#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessarin::native_update {

// A minisign Ed25519 public key: the key line decodes to "Ed", the 8-byte key
// id and the 32-byte key.
struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Reads the key as it is built into the program: the Base64 of a whole
// minisign public key file (its untrusted-comment line and its key line), or
// the key line alone.
Result<PublicKey> parse_public_key(std::string_view text);

// Checks a minisign signature file (its text) over `bytes`: the key id must
// be this key's, the signature must hold over the bytes ("Ed") or over their
// BLAKE2b-512 digest ("ED"), and the global signature must hold over the
// signature and the trusted comment. The trusted comment, once it holds.
Result<std::string> verify_signature(const PublicKey& key, std::string_view signature_file,
                                     std::span<const std::byte> bytes);

}  // namespace tessarin::native_update
