#include "core/base64.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/base64.h"

namespace tessarin {
namespace {

using testing::base64_of;

// Decodes with our decoder; nothing when refused.
std::optional<std::string> decode(std::string_view text) { return decode_base64(text); }

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// libsodium's strict decoder, the reference for what canonical padded Base64
// is, for ASCII text: version 1.0.18 reads bytes from 0x80 up as alphabet
// characters (it takes them as negative numbers), so there it is no reference.
std::optional<std::string> sodium_decode(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t written = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &written, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(written);
  return bytes;
}

TEST(Base64, StrictCanonicalPadded) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"", std::string()},      {"QQ==", "A"},
      {"QUI=", "AB"},           {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},     {"////", "\xff\xff\xff"},
      {"+++/", "\xfb\xef\xbf"}, {"AAAA", std::string(3, '\0')},
      {"QQ=", std::nullopt},                                 // padding cut short
      {"QQ", std::nullopt},                                  // padding missing
      {"QR==", std::nullopt},                                // stray bits under the padding
      {"QUJ=", std::nullopt},                                // stray bits under the padding
      {"Q===", std::nullopt},                                // six bits are no byte
      {"====", std::nullopt},   {"QQ==QUJD", std::nullopt},  // padding before the end
      {"QQ=A", std::nullopt},   {"QUJD=", std::nullopt},
      {"QUJD\n", std::nullopt}, {" QUJD", std::nullopt},
      {"QU-D", std::nullopt},  // URL-safe alphabet
      {"QU_D", std::nullopt},   {"QU\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.text), c.bytes) << '"' << c.text << '"';
    if (is_ascii(c.text)) {
      EXPECT_EQ(sodium_decode(c.text), c.bytes) << "reference disagrees on \"" << c.text << '"';
    }
  }
}

TEST(Base64, AgreesWithTheReferenceDecoder) {
  std::mt19937 random(20240611);
  // Round trips of every length across a few quads.
  for (std::size_t length = 0; length < 80; ++length) {
    std::string bytes(length, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    EXPECT_EQ(decode(base64_of(bytes)), bytes) << length;
  }
  // Short texts from an alphabet rich in edge cases: characters whose low bits
  // are zero or not, padding, and characters outside the alphabet.
  const std::string alphabet = "AQgwRB+/=-_ \n\x80";
  for (int round = 0; round < 200000; ++round) {
    std::string text(random() % 13, ' ');
    for (auto& c : text) c = alphabet[random() % alphabet.size()];
    if (is_ascii(text)) {
      ASSERT_EQ(decode(text), sodium_decode(text)) << '"' << text << '"';
    } else {
      ASSERT_FALSE(decode(text)) << '"' << text << '"';
    }
  }
}

TEST(Base64, EncodesWithAndWithoutPadding) {
  struct Case {
    std::string bytes;
    std::string padded;
    std::string unpadded;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"A", "QQ==", "QQ"},
      {"AB", "QUI=", "QUI"},
      {"ABC", "QUJD", "QUJD"},
      {"\xfb\xef\xbf", "+++/", "+++/"},
      {"\xff\xff\xff\xff", "/////w==", "/////w"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_base64(c.bytes), c.padded) << c.padded;
    EXPECT_EQ(encode_base64(c.bytes, Base64Padding::without), c.unpadded) << c.padded;
  }
  // Every length across a few quads, against the reference encoder, and back.
  std::mt19937 random(20270105);
  for (std::size_t length = 0; length < 80; ++length) {
    std::string bytes(length, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    const std::string text = encode_base64(bytes);
    EXPECT_EQ(text, base64_of(bytes)) << length;
    EXPECT_EQ(decode(text), bytes) << length;
    std::string unpadded = text;
    while (unpadded.ends_with('=')) unpadded.pop_back();
    EXPECT_EQ(encode_base64(bytes, Base64Padding::without), unpadded) << length;
  }
}

}  // namespace
}  // namespace tessarin
