#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "helper/tests/session_driver.h"

namespace tessarin::helper {

// Ways through the pages that several tests take.

inline void to_rotation(SessionDriver& d) {
  d.select(4);
  d.send("confirm");
  ASSERT_EQ(d.page(), "rotation");
}

inline void to_settings(SessionDriver& d) {
  to_rotation(d);
  d.select(15);
  d.send("confirm");
  ASSERT_EQ(d.page(), "settings");
}

inline void to_common(SessionDriver& d) {
  to_settings(d);
  d.select(0);
  d.send("confirm");
  ASSERT_EQ(d.page(), "common");
}

// From the rotation page: a game added in the first free slot, with the
// choices the pickers start on, then back to the rotation.
inline void add_game_at_end(SessionDriver& d) {
  const auto games = static_cast<int>(d.menu()["rotation"].size());
  d.select(games);
  d.send("confirm");
  ASSERT_EQ(d.page(), "catalog/actions");
  ASSERT_EQ(d.menu()["choices"], nlohmann::json::array({1})) << "an empty slot can only be added";
  d.send_all({"confirm", "confirm", "confirm", "confirm", "confirm"});
  ASSERT_EQ(d.page(), "settings");
  d.send("back");
  ASSERT_EQ(d.page(), "rotation");
  ASSERT_EQ(d.menu()["rotation"].size(), static_cast<std::size_t>(games + 1));
}

// From the rotation page: games added until there are `games`. Stops with a
// failure, rather than going on for ever, when adding adds nothing.
inline void fill_rotation(SessionDriver& d, std::size_t games) {
  for (std::size_t tries = 0; d.menu()["rotation"].size() < games; ++tries) {
    ASSERT_LT(tries, max_rotation) << "adding a game does not add one";
    ASSERT_NO_FATAL_FAILURE(add_game_at_end(d));
  }
}

}  // namespace tessarin::helper
