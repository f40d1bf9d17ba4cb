/*
 * Checks how catalog text becomes screens, maps and limits, from small inputs written in the tests
 * up to the shared file that the session runs on. References into the pool are resolved first in
 * isolation, then whole texts are parsed to see which reason a refusal gives. Cases sit in tables,
 * and a failure prints the case's name or input. The last test ties the shared file to what the
 * session's rules need, so it can fail after a change to the data alone.
 */
#include "helper/catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/draft.h"
#include "helper/tests/session_fixture.h"

namespace tessarin::helper {
namespace {

using nlohmann::json;

TEST(HelperCatalog, PoolReferencesAreResolvedOnce) {
  const json pool = json::parse(R"(["shared", {"label": "@0"}, [1, 2]])");
  struct Case {
    const char* name;
    json tree;
    json resolved;
  };
  // A reference is a string of "@" and digits and nothing else, and the digits are an index into
  // the pool counted from 0. The cases that look similar must come back as plain text.
  const std::vector<Case> cases = {
      {"a string", json("@0"), json("shared")},
      {"inside objects and arrays", json::parse(R"({"a": ["@2", {"b": "@0"}]})"),
       json::parse(R"({"a": [[1, 2], {"b": "shared"}]})")},
      // A pool entry is taken as it is: references inside it stay text.
      {"pool entries are not walked", json("@1"), json::parse(R"({"label": "@0"})")},
      {"leading zeros still name an entry", json("@002"), json::parse("[1, 2]")},
      {"not a reference: no digits", json("@"), json("@")},
      {"not a reference: letters", json("@1a"), json("@1a")},
      {"not a reference: a sign", json("@-1"), json("@-1")},
      {"not a reference: text before", json("x@1"), json("x@1")},
      {"keys are never references", json::parse(R"({"@0": 1})"), json::parse(R"({"@0": 1})")},
      {"other values unchanged", json::parse(R"([1, true, null, 2.5])"),
       json::parse(R"([1, true, null, 2.5])")},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_pool(pool, c.tree);
    ASSERT_TRUE(resolved) << c.name << ": " << resolved.error();
    EXPECT_EQ(*resolved, c.resolved) << c.name;
  }
}

TEST(HelperCatalog, ReferencesPastThePoolAreRefused) {
  const json pool = json::array({"a"});
  // The second number does not fit in 64 bits. It has to be refused like one just past the end,
  // not wrap round to an entry that exists.
  for (const char* reference : {"@1", "@99999999999999999999999"}) {
    const auto resolved = resolve_pool(pool, json::array({reference}));
    EXPECT_FALSE(resolved) << reference;
  }
  EXPECT_FALSE(resolve_pool(json::object(), json("@0"))) << "a pool that is no array";
}

TEST(HelperCatalog, MalformedFilesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // Each text gets one check further than the one before it, so the table also fixes the order in
  // which the parts are looked for.
  const std::vector<Case> cases = {
      {"not JSON", "{", "Catalog is not a JSON object"},
      {"no tree", R"({"pool": []})", "Catalog has no pool or tree"},
      {"no screens", R"({"pool": [], "tree": {"maps": {}}})", "Catalog has no screens"},
      {"no maps", R"({"pool": [], "tree": {"screens": {}}})", "Catalog has no maps"},
      {"a screen without rows", R"({"pool": [], "tree": {"maps": {}, "screens": {"x": {}}}})",
       "Catalog screen x has no rows"},
  };
  for (const auto& c : cases) {
    const auto catalog = Catalog::parse(c.text);
    ASSERT_FALSE(catalog) << c.name;
    EXPECT_EQ(catalog.error(), c.error) << c.name;
  }
  const auto missing = Catalog::load("/nonexistent/catalog.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot open the catalog /nonexistent/catalog.json");
}

TEST(HelperCatalog, WeaponNumbersFromDetails) {
  struct Case {
    const char* details;
    std::optional<int> number;
  };
  // A weapon's number is taken as written, while an item's is raised by 96: i3 gives 99 and i22
  // gives 118. The digits after the last dash must be there but do not change the number, as w67-2
  // shows.
  const std::vector<Case> cases = {
      {"weapon-info-w1-0", 1},
      {"weapon-info-w67-2", 67},
      {"weapon-info-i3-0", 99},
      {"weapon-info-i22-0", 118},
      {"weapon-info-w-0", {}},
      {"weapon-info-x1-0", {}},
      {"weapon-info-w1", {}},
      {"weapon-info-w1-", {}},
      {"weapon-info-w1-a", {}},
      {"layout-1-0", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(weapon_number(json{{"details", c.details}}), c.number) << c.details;
  }
  // A row with no details has no number, and asking for it must not throw.
  EXPECT_EQ(weapon_number(json{{"label", "All Lock"}}), std::nullopt);
}

// The helper's rules lean on these parts of the shared file.
TEST(HelperCatalog, TheSharedFileHasWhatTheSessionUses) {
  const auto catalog = shared_catalog();
  for (const char* name : {"rules", "actions", "rule-1", "common-readonly", "weapons-0",
                           "weapons-dp-0", "maps-0", "maps-1"}) {
    EXPECT_NE(catalog->screen(name), nullptr) << name;
  }
  const auto limits = setting_limits(*catalog);
  ASSERT_TRUE(limits) << limits.error();
  EXPECT_EQ(limits->minutes.min, 2);
  EXPECT_EQ(limits->minutes.max, 99);
  EXPECT_EQ(limits->rounds.max, 20);
  EXPECT_EQ(limits->max_characters.max, 16);
  EXPECT_EQ(limits->team_kill_limit.min, 0);
  EXPECT_NE(catalog->map(1), nullptr);
  // An unknown map number gives a null pointer, which callers have to check for.
  EXPECT_EQ(catalog->map(16), nullptr);
  // Only pages under "catalog/" name a catalog screen; the helper's own pages give no name.
  EXPECT_EQ(screen_name("catalog/rules"), "rules");
  EXPECT_EQ(screen_name("rotation"), std::nullopt);
}

}  // namespace
}  // namespace tessarin::helper
