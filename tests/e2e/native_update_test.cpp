// The program's own update as a deployment runs it. The reference helper is
// configured by its configuration file alone (what a server keeps in
// /etc/tessarin/gui-session.conf): it offers the product's document as a UI
// bundle made with make-ui-bundle --native-update, and a release feed on a
// loopback HTTPS server with a CA of the test's own. The release is made by
// the release tools around a small package, signed with a key of the test's
// own, which the test build of the program trusts in place of the built-in
// one. The installer asks for root through a pkexec stand-in whose prompt is
// dismissed, as on a desktop where nobody enters the password: it starts the
// old program again with the reason, and that program, which gets the same
// bundle version, must not start the same installer again.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/native_update/tests/update_fixture.h"
#include "tessarin/settings.h"
#include "tests/e2e/session.h"
#include "tests/e2e/waiting.h"

namespace tessarin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using native_update::testing::HttpsServer;
using native_update::testing::MinisignKey;
using native_update::testing::TempDir;
using native_update::testing::TestCa;

std::vector<std::string> lines_of_file(const fs::path& path) {
  return native_update::testing::lines_of(native_update::testing::read_text(path));
}

std::size_t count_holding(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(),
                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

void write_file(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  native_update::testing::write_text(path, text);
  fs::permissions(path, mode);
}

// Runs a tool of the release; its output goes to `log`.
void release_tool(const std::vector<std::string>& argv, const fs::path& log) {
  native_update::testing::run_or_throw(argv, log);
}

// The Debian architecture of the program's target.
std::string debian_arch() {
  const std::string target = settings::update_target;
  return target.ends_with("aarch64") ? "arm64" : "amd64";
}

// The tessarin-control package of release 0.2.0: a program that only says it
// started, and enough incompressible bytes that the installer arrives in many
// chunks.
fs::path make_package(const fs::path& work) {
  const fs::path tree = work / "package";
  fs::create_directories(tree / "DEBIAN");
  fs::create_directories(tree / "usr/bin");
  fs::create_directories(tree / "usr/share/tessarin-control");
  write_file(tree / "DEBIAN/control",
             "Package: tessarin-control\nVersion: 0.2.0\nArchitecture: " + debian_arch() +
                 "\nMaintainer: Test <test@tessarin.invalid>\nDescription: Test release\n");
  write_file(tree / "usr/bin/Tessarin-Control",
             "#!/bin/sh\necho new >>'" + (work / "new-started").string() + "'\n", fs::perms(0755));
  std::mt19937_64 bytes(44);
  std::string padding(768 * 1024, '\0');
  for (char& each : padding) each = static_cast<char>(bytes() & 0xff);
  write_file(tree / "usr/share/tessarin-control/padding", padding);
  const fs::path deb = work / "tessarin-control_0.2.0.deb";
  release_tool({"dpkg-deb", "--root-owner-group", "-Zgzip", "--build", tree.string(), deb.string()},
               work / "release.log");
  return deb;
}

// Ends every process of the program that the installer started again (in a
// session of its own, so not in the test's process group), with its children.
void end_restarted(const fs::path& program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) != program || error) continue;
    const pid_t pid = std::stoi(entry.path().filename().string());
    for (const pid_t each : process_tree(pid)) ::kill(each, SIGKILL);
  }
}

bool restarted_running(const fs::path& program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == program && !error) return true;
  }
  return false;
}

TEST(NativeUpdateDeployment, TheOfferedBundleAsksOnceAndTheSignedInstallerStarts) {
  const fs::path work = scratch_folder("native_update");
  const fs::path source = TESSARIN_SOURCE_DIR;
  const std::string target = settings::update_target;

  // The release side: a CA and an HTTPS server, a key pair, and the release
  // made by the release tools (the secret key stays outside the repository).
  TempDir release;
  TestCa ca(release);
  HttpsServer server(release, ca);
  MinisignKey key(release, "release");
  const fs::path public_key = release / "release.pub";
  const fs::path deb = make_package(work);
  const fs::path log = work / "release.log";
  release_tool({(source / "tools/release/sign-release").string(), "--package", deb.string(),
                "--secret-key", key.secret_file().string(), "--public-key", public_key.string()},
               log);
  release_tool(
      {(source / "tools/release/make-installer").string(), "--test-root", "--target", target,
       "--signature", deb.string() + ".minisig", deb.string(), server.file("installer").string()},
      log);
  release_tool(
      {(source / "tools/release/sign-release").string(), "--installer",
       server.file("installer").string(), "--version", "0.2.0", "--url",
       server.url("/hold/installer"), "--secret-key", key.secret_file().string(), "--public-key",
       public_key.string(), "--target", target, "--output", server.file("latest.json").string()},
      log);

  // The operator's machine as the old package left it, under a scratch root:
  // the program in /usr/bin (the test build, which trusts the test's key and
  // CA), its page module, and the root side the installer asks for.
  const fs::path root = work / "root";
  const fs::path program = root / "usr/bin/Tessarin-Control";
  fs::create_directories(program.parent_path());
  fs::create_directories(root / "usr/lib/tessarin-control");
  fs::copy_file(TESSARIN_CONTROL_E2E_NATIVE_PATH, program);
  fs::copy_file(source / "packaging/update/install-update",
                root / "usr/lib/tessarin-control/install-update");
  fs::create_directory_symlink(
      fs::path(TESSARIN_CONTROL_E2E_NATIVE_PATH).parent_path().parent_path() /
          "lib/tessarin-control/web-process",
      root / "usr/lib/tessarin-control/web-process");
  const fs::path trust = work / "trust";
  fs::create_directories(trust);
  write_file(trust / "update-key", key.built_in_form() + "\n");
  fs::copy_file(ca.ca, trust / "ca.crt");

  // The server: the helper's configuration file is all that offers anything.
  fs::create_directories(work / "store");
  const fs::path config = work / "gui-session.conf";
  write_file(config, "store_folder = " + (work / "store").string() +
                         "\nui_bundle = " + ui_bundle_file("native-update") +
                         "\nnative_feed = " + server.url("/static/latest.json") + "\n");
  // ssh stand-in: the server's ForceCommand, which names no variable of the
  // helper's; it keeps the requests the helper gets.
  const fs::path bin = work / "bin";
  fs::create_directories(bin);
  const fs::path requests = work / "requests";
  write_file(bin / "ssh",
             "#!/bin/sh\ntee -a '" + requests.string() +
                 "' | exec env -u GUI_SESSION_UI_BUNDLE -u GUI_SESSION_NATIVE_FEED"
                 " -u GUI_SESSION_SETTINGS -u GUI_SESSION_EVENT_LOG GUI_SESSION_CONFIG='" +
                 config.string() + "' '" + TESSARIN_GUI_SESSION_PATH + "'\n",
             fs::perms(0755));
  // pkexec stand-in: the prompt is dismissed.
  const fs::path pkexec_calls = work / "pkexec.calls";
  write_file(bin / "pkexec",
             "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + pkexec_calls.string() + "'\nexit 126\n",
             fs::perms(0755));
  const fs::path runtime = work / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const fs::path tmp = work / "tmp";
  fs::create_directories(tmp);

  const char* path = std::getenv("PATH");
  const std::map<std::string, std::string> environment = {
      {"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"TMPDIR", tmp.string()},
      {"TESSARIN_TEST_ROOT", root.string()},
      {"TESSARIN_TEST_UPDATE_TRUST", trust.string()},
  };
  struct EndRestarted {
    fs::path program;
    ~EndRestarted() { end_restarted(program); }
  } end_restarted_program{program};
  auto session = Session::start(program.string(), "native_update_program", environment);
  ASSERT_TRUE(session) << session.error();

  // The bundle's document, confirmed, asks; the installer's download is held
  // halfway so that the transfer can be seen.
  ASSERT_TRUE(wait_until([&] { return fs::exists(server.file("installer.held")); }, 90s))
      << "the installer was never downloaded; requests: " << read_text(requests.string())
      << "\nprogram output:\n"
      << session->log();
  std::this_thread::sleep_for(1500ms);  // for the picture only: the page paints the event
  const std::string picture = (work / "transfer.png").string();
  if (session->display.screenshot(picture)) std::cout << "the transfer: " << picture << "\n";
  write_file(server.file("installer.go"), "");

  // The verified installer asks for root, the prompt is dismissed, and the
  // old program is started again and takes the reason.
  ASSERT_TRUE(wait_until([&] { return fs::exists(pkexec_calls); }, 60s))
      << "the installer never asked for root\nprogram output:\n"
      << session->log();
  const fs::path status = runtime / "tessarin-control-update.status";
  ASSERT_TRUE(wait_until([&] { return restarted_running(program) && !fs::exists(status); }, 60s))
      << "the old program did not start again and take the reason";
  // Four documents: each run's embedded one and its bundle's, each of which
  // reports ready at its first answer, after it was told it is confirmed.
  ASSERT_TRUE(wait_until(
      [&] { return count_holding(lines_of_file(requests), R"("op":"ui_ready")") >= 4; }, 60s))
      << "the restarted program's bundle never started: " << read_text(requests.string());
  // Two seconds of polls more, for a request the bundle would have made then.
  const std::size_t seen = lines_of_file(requests).size();
  ASSERT_TRUE(wait_until([&] { return lines_of_file(requests).size() >= seen + 20; }, 30s));
  const std::string after = (work / "restarted.png").string();
  if (session->display.screenshot(after)) std::cout << "after the restart: " << after << "\n";

  const auto sent = lines_of_file(requests);
  EXPECT_EQ(count_holding(sent, R"({"op":"native_feed"})"), 1u)
      << "the same bundle version asked again after the failed update";
  EXPECT_EQ(count_holding(sent, R"("known_version":"")"), 2u) << "one fresh start per run";
  const auto fetched = server.requests();
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/static/latest.json"), 1);
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/hold/installer"), 1);

  const auto asked = lines_of_file(pkexec_calls);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(
      asked[0].starts_with((root / "usr/lib/tessarin-control/install-update").string() + " 0.2.0 "))
      << asked[0];
  EXPECT_FALSE(fs::exists(work / "new-started")) << "a dismissed prompt installed the release";
  // The installer, alone in the program's private folder, took it with it.
  EXPECT_TRUE(wait_until([&] { return fs::is_empty(tmp); }, 10s));
}

// Only the test build can be told to trust another key or CA: the product
// holds no trace of the variable.
TEST(NativeUpdateDeployment, OnlyTheTestBuildReadsATestTrust) {
  const auto holds = [](const std::string& program) {
    return native_update::testing::read_text(program).find("TESSARIN_TEST_UPDATE_TRUST") !=
           std::string::npos;
  };
  EXPECT_TRUE(holds(TESSARIN_CONTROL_E2E_NATIVE_PATH));
  EXPECT_FALSE(holds(product_program));
}

}  // namespace
}  // namespace tessarin::e2e
