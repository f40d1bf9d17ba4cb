// The system platform starts the installer as the ssh child is started: with
// SIGPIPE at its default handling (the program ignores it) and none of the
// program's own descriptors, whatever the program has open at the time.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/native_update/platform.h"

namespace tessarin::native_update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(InstallerStart, GetsDefaultSigpipeAndOnlyTheStandardDescriptors) {
  const fs::path folder = fs::temp_directory_path() / ("installer-start-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path report = folder / "report";
  const fs::path script = folder / "installer";
  {
    // The stand-in installer writes its ignored signals and its descriptors.
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "grep '^SigIgn:' /proc/$$/status > '" << (folder / "partial").string() << "'\n"
        << "ls /proc/$$/fd >> '" << (folder / "partial").string() << "'\n"
        << "mv '" << (folder / "partial").string() << "' '" << report.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);

  // What the program has while it runs: SIGPIPE ignored, and a descriptor
  // without close-on-exec (a library may open one so) at a known number.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  const int open_file = open("/dev/null", O_RDONLY);
  ASSERT_GE(open_file, 0);
  constexpr int leaked = 213;
  ASSERT_EQ(dup2(open_file, leaked), leaked);
  close(open_file);

  auto started = system_platform()->start_installer(script, {});
  close(leaked);
  signal(SIGPIPE, previous);
  ASSERT_TRUE(started) << started.error();

  for (auto waited = 0ms; waited < 20s && !fs::exists(report); waited += 50ms)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(report)) << "the installer did not run";
  std::istringstream lines(read_all(report));
  std::string sig_ign_line;
  std::getline(lines, sig_ign_line);
  // SigIgn is a hexadecimal mask; SIGPIPE (13) is bit 12.
  const auto mask = std::stoull(sig_ign_line.substr(sig_ign_line.find_first_not_of("SigIgn:\t ")),
                                nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << sig_ign_line;
  for (std::string fd; std::getline(lines, fd);) {
    EXPECT_NE(fd, std::to_string(leaked)) << "the installer holds the program's descriptor";
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tessarin::native_update
