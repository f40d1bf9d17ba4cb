#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessarin {

// Standard Base64 (RFC 4648, "+" and "/"), the one copy every part uses.
//
// Decoding is strict and canonical, with "=" padding: no other characters (no
// whitespace, no URL-safe alphabet, no bytes from 0x80 up), no missing or early
// padding, no stray bits under the padding. Bundle files, release keys and
// signatures, and authorised keys are all read this way.

// Bytes that the text decodes to, or nothing when its length cannot be
// canonical padded Base64 (the text itself is not checked).
std::optional<std::size_t> base64_decoded_size(std::string_view text);

// Writes exactly base64_decoded_size(text) bytes to `out`; false if the text
// is refused (the bytes written so far are then unspecified).
bool decode_base64(std::string_view text, char* out);

// The decoded bytes, or nothing when the text is refused.
std::optional<std::string> decode_base64(std::string_view text);

enum class Base64Padding { with, without };

// The standard Base64 of the bytes; without padding, the trailing "=" are left
// off (as host key fingerprints are written).
std::string encode_base64(std::span<const unsigned char> bytes,
                          Base64Padding padding = Base64Padding::with);
std::string encode_base64(std::string_view bytes, Base64Padding padding = Base64Padding::with);

}  // namespace tessarin
