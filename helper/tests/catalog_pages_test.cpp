// The weapon restriction grids.
#include "helper/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/tests/session_walks.h"

namespace tessarin::helper {
namespace {

using nlohmann::json;

// Weapon n is bit n % 8 of byte n / 8 in the mask. No weapon has number 0, which leaves bit 0 of
// byte 0 free for the restriction switch.
TEST(SessionCatalog, WeaponRestrictionBits) {
  SessionDriver d;
  to_common(d);
  d.select(20);
  d.send("confirm");
  EXPECT_EQ(d.page(), "common") << "restriction settings stay shut while restriction is off";

  d.send("increase", {{"index", 19}});
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][0], 1) << "bit 0 is the switch";
  d.select(20);
  d.send("confirm");
  ASSERT_EQ(d.page(), "catalog/weapons-dp-0") << "the rotation has a game with depot points";

  // Rows 0 and 1 of this page are the unlock and lock commands, so weapon n stands in row n + 1.
  d.select(1);
  d.send("confirm");  // All Lock
  json mask = d.draft()["common"]["weapon_mask"];
  EXPECT_EQ(mask[0], 0xFF) << "weapons 1 to 7 and the switch";
  EXPECT_EQ(mask[1], 0xFF) << "weapons 8 to 15";
  EXPECT_EQ(mask[2], 0x0F) << "weapons 16 to 19";
  EXPECT_EQ(mask[3], 0) << "weapons of other pages";
  d.select(0);
  d.send("confirm");  // All Unlock
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][0], 1) << "the switch stays on";
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][1], 0);

  d.select(3);  // weapon 2
  d.send("confirm");
  // Confirm flips a single weapon: bit 2 joins the switch in bit 0, and the second confirm takes
  // it out again.
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][0], 0b101);
  d.send("confirm");
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][0], 0b001);

  d.send("previous-tab");  // the tabs loop: items
  ASSERT_EQ(d.page(), "catalog/weapons-dp-4");
  d.select(3);  // item 22: weapon number 118
  d.send("confirm");
  // 118 is 14 * 8 + 6, so the item is bit 6 of byte 14.
  EXPECT_EQ(d.draft()["common"]["weapon_mask"][14], 1 << 6);
  d.send("next-tab");
  EXPECT_EQ(d.page(), "catalog/weapons-dp-0");
}

TEST(SessionCatalog, WeaponGridMovesByLinesOfFive) {
  SessionDriver d;
  to_common(d);
  d.send("increase", {{"index", 19}});
  d.select(20);
  d.send("confirm");
  d.select(4);
  d.send("right");
  EXPECT_EQ(d.selected(), 4) << "the end of a line";
  d.send("down");
  EXPECT_EQ(d.selected(), 9);
  // From row 9 the first two presses reach 14 and 19; the third has no row below and changes
  // nothing.
  d.send_all({"down", "down", "down"});
  EXPECT_EQ(d.selected(), 19);
  d.send("down");
  EXPECT_EQ(d.selected(), 19) << "row 24 does not exist";
  d.send("down");
  d.send("left");
  EXPECT_EQ(d.selected(), 18);
  d.send("scroll", {{"index", 7}});
  EXPECT_EQ(d.menu()["scroll"], 5) << "whole lines, at most the last full window";
}

}  // namespace
}  // namespace tessarin::helper
