#include "core/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tessarin {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding by four lookup tables, one per position in a quad: each holds the
// character's six bits already shifted to their place in the three output
// bytes (little-endian word), or a bit above them for a character outside the
// alphabet, so one OR per quad decodes and a second collects errors.
constexpr std::uint32_t not_base64 = 0x01000000;

constexpr int base64_value(unsigned c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a') + 26;
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0') + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

template <int Position>
constexpr std::array<std::uint32_t, 256> make_quad_table() {
  std::array<std::uint32_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const int value = base64_value(c);
    if (value < 0) {
      table[c] = not_base64;
      continue;
    }
    const auto v = static_cast<std::uint32_t>(value);
    if constexpr (Position == 0) table[c] = v << 2;
    if constexpr (Position == 1) table[c] = (v >> 4) | ((v & 0x0f) << 12);
    if constexpr (Position == 2) table[c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
    if constexpr (Position == 3) table[c] = v << 16;
  }
  return table;
}

constexpr auto quad0 = make_quad_table<0>();
constexpr auto quad1 = make_quad_table<1>();
constexpr auto quad2 = make_quad_table<2>();
constexpr auto quad3 = make_quad_table<3>();

inline std::uint32_t decode_quad(const unsigned char* in) {
  return quad0[in[0]] | quad1[in[1]] | quad2[in[2]] | quad3[in[3]];
}

}  // namespace

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t size = text.size() / 4 * 3;
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  return size;
}

bool decode_base64(std::string_view text, char* out) {
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t quads = text.size() / 4;

  // Every quad but the last writes a whole word; its fourth byte is the first
  // byte of the next quad's output, so it never lands past the end.
  std::uint32_t errors = 0;
  for (std::size_t i = 0; i + 1 < quads; ++i, in += 4, out += 3) {
    const std::uint32_t word = decode_quad(in);
    errors |= word;
    std::memcpy(out, &word, 4);
  }
  if ((errors & not_base64) != 0) return false;

  // The last quad may end in padding; canonical text leaves the bits that the
  // padding drops at zero.
  if (in[3] != '=') {
    const std::uint32_t word = decode_quad(in);
    if ((word & not_base64) != 0) return false;
    out[0] = static_cast<char>(word & 0xff);
    out[1] = static_cast<char>((word >> 8) & 0xff);
    out[2] = static_cast<char>((word >> 16) & 0xff);
    return true;
  }
  if (in[2] != '=') {
    const std::uint32_t word = quad0[in[0]] | quad1[in[1]] | quad2[in[2]];
    if ((word & not_base64) != 0 || (word >> 16) != 0) return false;
    out[0] = static_cast<char>(word & 0xff);
    out[1] = static_cast<char>((word >> 8) & 0xff);
    return true;
  }
  const std::uint32_t word = quad0[in[0]] | quad1[in[1]];
  if ((word & not_base64) != 0 || (word >> 8) != 0) return false;
  out[0] = static_cast<char>(word & 0xff);
  return true;
}

std::optional<std::string> decode_base64(std::string_view text) {
  const auto size = base64_decoded_size(text);
  if (!size) return std::nullopt;
  std::string bytes(*size, '\0');
  if (!decode_base64(text, bytes.data())) return std::nullopt;
  return bytes;
}

std::string encode_base64(std::span<const unsigned char> bytes, Base64Padding padding) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group =
        (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += alphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned group = unsigned{bytes[i]} << 16;
    if (rest == 2) group |= unsigned{bytes[i + 1]} << 8;
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    if (rest == 2) out += alphabet[(group >> 6) & 63];
    if (padding == Base64Padding::with) out.append(3 - rest, '=');
  }
  return out;
}

std::string encode_base64(std::string_view bytes, Base64Padding padding) {
  return encode_base64(
      std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), padding);
}

}  // namespace tessarin
