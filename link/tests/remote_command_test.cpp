// The command the server's shell runs: the default settings give the exact
// command the server's sudo rule names, and whatever the settings hold, the
// shell hands sudo exactly the words it was given.
#include "link/remote_command.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace tessarin::link {
namespace {

// The words a POSIX shell makes of `command`, each in brackets.
std::string words_of(const std::string& command) {
  const std::string script = "set -- " + command + "; printf '[%s]' \"$@\"";
  std::string run = "/bin/sh -c " + shell_word(script);
  std::FILE* pipe = ::popen(run.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  std::array<char, 256> chunk{};
  while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    out.append(chunk.data(), got);
  }
  ::pclose(pipe);
  return out;
}

TEST(RemoteCommand, TheBuiltInSettingsGiveTheCommandAsItWas) {
  EXPECT_EQ(
      remote_command(settings::ssh_account),
      std::string("sudo -n -H -u ") + settings::sudo_account + " -- " + settings::helper_path);
  EXPECT_EQ(remote_command("someone-else"), settings::helper_path);
}

TEST(RemoteCommand, TheShellGetsBackEveryWordUnchanged) {
  struct Case {
    std::string_view sudo_account;
    std::string_view helper_path;
  };
  const Case cases[] = {
      {"valdrin", "/home/valdrin/Tessarin/tools/gui-session"},
      {"valdrin; touch /tmp/owned", "/opt/x"},
      {"-u root", "/opt/$(id)/gui session"},
      {"it's", "/opt/`id`/a'b\"c\\d"},
      {"", "/opt/*?[a]~{x,y}|&<>!#\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sudo_account);
    const HelperPlace place{"brask", c.sudo_account, c.helper_path};
    const std::string expected = "[sudo][-n][-H][-u][" + std::string(c.sudo_account) + "][--][" +
                                 std::string(c.helper_path) + "]";
    EXPECT_EQ(words_of(remote_command("brask", place)), expected);
    EXPECT_EQ(words_of(remote_command("other", place)), "[" + std::string(c.helper_path) + "]");
  }
}

}  // namespace
}  // namespace tessarin::link
