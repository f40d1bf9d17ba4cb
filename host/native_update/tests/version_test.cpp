// Release versions: what parses, and the order that decides whether a
// release is newer than the running one.
#include "host/native_update/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin::native_update {
namespace {

// Only neighbouring pairs are compared, so a broken rule shows at the pair it affects. Plain text
// order would put "0.1.0-beta.11" before "0.1.0-beta.2" and "0.10.0" before "0.2.0"; the last
// entry has the largest major number that 64 bits hold.
TEST(Version, PrecedenceFollowsSemanticVersioning) {
  // Each is older than the next.
  const std::vector<std::string> ascending = {
      "0.0.9",
      "0.1.0-0",
      "0.1.0-alpha",
      "0.1.0-alpha.1",
      "0.1.0-alpha.beta",
      "0.1.0-beta",
      "0.1.0-beta.2",
      "0.1.0-beta.11",
      "0.1.0-rc.1",
      "0.1.0",
      "0.1.1",
      "0.2.0",
      "0.10.0",
      "1.0.0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto older = parse_version(ascending[i]);
    const auto newer = parse_version(ascending[i + 1]);
    ASSERT_TRUE(older) << ascending[i];
    ASSERT_TRUE(newer) << ascending[i + 1];
    EXPECT_LT(*older, *newer) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*newer, *older) << ascending[i + 1] << " > " << ascending[i];
  }
}

// Equality is defined through the ordering, so versions that differ only after the plus sign must
// come out equal.
TEST(Version, BuildMetadataDoesNotOrder) {
  struct Case {
    const char* a;
    const char* b;
  };
  for (const auto& [a, b] : std::vector<Case>{
           {"0.1.0+build.7", "0.1.0"}, {"0.1.0+a", "0.1.0+b"}, {"1.0.0-rc.1+x.y", "1.0.0-rc.1"}}) {
    EXPECT_EQ(parse_version(a), parse_version(b)) << a << " = " << b;
  }
}

// Each text is shorter than the 64 bytes parse_version quotes, so the error repeats it whole.
// 18446744073709551616 is one above the 64-bit maximum and fails by overflow.
TEST(Version, MalformedTextsAreRejectedByName) {
  for (const char* text : {"", "0.1", "0.1.0.0", "v0.1.0", "00.1.0", "0.01.0", "0.1.00", "0.1.0-",
                           "0.1.0-01", "0.1.0-a..b", "0.1.0+", "0.1.0+a_b", " 0.1.0", "0.1.0 ",
                           "-1.0.0", "1.x.0", "18446744073709551616.0.0", "1.0.0-é"}) {
    const auto parsed = parse_version(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), "Invalid release version \"" + std::string(text) + "\"") << text;
  }
}

// The ban on leading zeros covers all-digit identifiers only. Just the first hyphen splits, so
// "x-01" stays whole.
TEST(Version, LeadingZerosInsideAlphanumericIdentifiersAreFine) {
  const auto parsed = parse_version("1.0.0-0a.x-01");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->pre_release, (std::vector<std::string>{"0a", "x-01"}));
}

}  // namespace
}  // namespace tessarin::native_update
