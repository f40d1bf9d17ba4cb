#pragma once

#include <string>
#include <string_view>

#include "tessarin/settings.h"

namespace tessarin::link {

// Where the helper lives on the server and who may start it through sudo.
struct HelperPlace {
  std::string_view service_account;  // the account that starts the helper through sudo
  std::string_view sudo_account;     // the account the helper then runs as
  std::string_view helper_path;
};

inline constexpr HelperPlace built_in_place{settings::ssh_account, settings::sudo_account,
                                            settings::helper_path};

// One word for the remote shell: as it is when it holds only characters that
// no shell treats specially, else in single quotes.
std::string shell_word(std::string_view word);

// The command the server's shell runs to start the helper for `username`: the
// service account starts it through sudo as the game's account, any other
// account starts it directly.
std::string remote_command(std::string_view username, const HelperPlace& place = built_in_place);

}  // namespace tessarin::link
