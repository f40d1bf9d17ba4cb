#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace tessarin::testing {

// Standard Base64 with padding, written by libsodium: the encoder that the
// code under test is checked against.
inline std::string base64_of(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

}  // namespace tessarin::testing
