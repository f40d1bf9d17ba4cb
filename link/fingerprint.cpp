#include "link/fingerprint.h"

#include <openssl/sha.h>

#include <array>

#include "core/base64.h"

namespace tessarin::link {

std::string host_key_fingerprint(std::span<const unsigned char> key_blob) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(key_blob.data(), key_blob.size(), digest.data());
  return "SHA256:" + encode_base64(digest, Base64Padding::without);
}

}  // namespace tessarin::link
