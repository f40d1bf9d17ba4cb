// tools/release/sign-release and release: what they write is what the
// program's native update accepts, and they refuse keys, versions, addresses
// and build folders that would make a release the program cannot or must not
// install.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/native_update/native_update.h"
#include "host/native_update/tests/update_fixture.h"
#include "tessarin/settings.h"

namespace tessarin::native_update {
namespace {

using namespace testing;
using nlohmann::json;

const std::string script = std::string(TESSARIN_SOURCE_DIR) + "/tools/release/sign-release";
const std::string release_script = std::string(TESSARIN_SOURCE_DIR) + "/tools/release/release";

// A configured build folder as far as the release tools read it: its
// generated settings header.
fs::path build_with_key(const fs::path& build, const std::string& key) {
  write_text(created(build / "generated" / "tessarin") / "settings.h",
             "namespace tessarin::settings {\n"
             "inline constexpr const char* update_public_key = \"" +
                 key +
                 "\";\n"
                 "inline constexpr const char* update_target = \"linux-x86_64\";\n"
                 "}\n");
  return build;
}

class ReleaseScript : public ::testing::Test {
 protected:
  ReleaseScript() {
    ::unsetenv("TESSARIN_RELEASE_KEY");
    write_text(installer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
  }
  ~ReleaseScript() override { ::unsetenv("TESSARIN_RELEASE_KEY"); }

  int sign(std::vector<std::string> extra) {
    std::vector<std::string> argv = {script, "--installer", installer.string(), "--output",
                                     manifest.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run(argv, dir / "script.log");
  }

  TempDir dir;
  ScopedEnv tmpdir{"TMPDIR", created(dir / "tmp").string()};  // where the installer is stored
  fs::path installer = dir / "Tessarin-Control-setup";
  fs::path manifest = dir / "latest.json";
  fs::path record = dir / "installer-args";
  MinisignKey ours{dir, "ours"};
};

TEST_F(ReleaseScript, ItsManifestInstallsThroughTheProgramsUpdate) {
  TestCa ca(dir);
  HttpsServer server(dir, ca);
  ::setenv("TESSARIN_RELEASE_KEY", ours.secret_file().c_str(), 1);
  ASSERT_EQ(sign({"--version", "0.2.0", "--url", server.url("/static/installer"), "--notes",
                  "Faster menus", "--public-key", (dir / "ours.pub").string(), "--target",
                  "linux-x86_64"}),
            0)
      << read_text(dir / "script.log");

  const json written = json::parse(read_text(manifest));
  EXPECT_EQ(written["version"], "0.2.0");
  EXPECT_EQ(written["notes"], "Faster menus");
  EXPECT_TRUE(written["pub_date"].get<std::string>().ends_with("Z"));
  const json& entry = written["platforms"]["linux-x86_64"];
  EXPECT_EQ(entry["url"], server.url("/static/installer"));
  const std::string signature = base64_decoded(entry["signature"].get<std::string>());
  EXPECT_EQ(lines_of(signature).at(2),
            "trusted comment: version:0.2.0\tfile:Tessarin-Control-setup\ttarget:linux-x86_64");

  server.put("installer", read_text(installer));
  server.put("latest.json", read_text(manifest));
  FeedLink link(dir);
  link.connect();
  link.feed(json{{"endpoint", server.url("/static/latest.json")}}.dump());
  RecordingEvents events;
  auto platform = std::make_shared<RecordingPlatform>();
  NativeUpdateSetup setup;
  setup.settings = test_settings(ours, ca);
  setup.platform = platform;
  EXPECT_EQ(native_update(*link.slot, events, setup), fail("restart observed"));
  EXPECT_EQ(platform->ended, 1);
  EXPECT_EQ(lines_of(read_text(record)), (std::vector<std::string>{"/S", "/D=/opt/tessarin"}));
}

TEST_F(ReleaseScript, RefusesWhatWouldMakeABrokenOrUnsafeRelease) {
  const std::string key = ours.secret_file().string();
  const std::string own_public = (dir / "ours.pub").string();
  const std::string url = "https://releases.example.test/setup";
  // The repository's key is the one this test program was built with.
  const std::string current_build =
      build_with_key(dir / "current-build", settings::update_public_key).string();
  const std::string stale_build =
      build_with_key(dir / "stale-build", ours.built_in_form()).string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"no secret key",
       {"--version", "0.2.0", "--url", url, "--public-key", own_public, "--target", "linux-x86_64"},
       "no secret key"},
      {"a secret key inside the repository",
       {"--version", "0.2.0", "--url", url, "--secret-key",
        std::string(TESSARIN_SOURCE_DIR) + "/release.key", "--public-key", own_public, "--target",
        "linux-x86_64"},
       "must not lie inside the repository"},
      {"not a semantic version",
       {"--version", "0.2", "--url", url, "--secret-key", key, "--public-key", own_public,
        "--target", "linux-x86_64"},
       "not a semantic version"},
      {"plain web address",
       {"--version", "0.2.0", "--url", "http://releases.example.test/setup", "--secret-key", key,
        "--public-key", own_public, "--target", "linux-x86_64"},
       "credential-free HTTPS"},
      {"address with a password",
       {"--version", "0.2.0", "--url", "https://u:p@releases.example.test/setup", "--secret-key",
        key, "--public-key", own_public, "--target", "linux-x86_64"},
       "credential-free HTTPS"},
      // The test key is not the program's built-in one.
      {"a key the program does not hold",
       {"--version", "0.2.0", "--url", url, "--secret-key", key, "--build", current_build},
       "does not verify with the program's public key"},
      // A build folder that compiles in another key than cmake/settings.cmake
      // would ship a program that rejects every later release; that the
      // secret key matches it does not help.
      {"a build with another key than the repository",
       {"--version", "0.2.0", "--url", url, "--secret-key", key, "--build", stale_build},
       "holds another update public key than cmake/settings.cmake"},
      {"a folder that was never configured",
       {"--version", "0.2.0", "--url", url, "--secret-key", key, "--build",
        (dir / "nothing").string()},
       "configure the build first"},
      {"a key file without a target",
       {"--version", "0.2.0", "--url", url, "--secret-key", key, "--public-key", own_public},
       "--public-key goes with --target"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "script.log");
    EXPECT_NE(sign(c.args), 0) << c.name;
    EXPECT_NE(read_text(dir / "script.log").find(c.says), std::string::npos)
        << c.name << ": " << read_text(dir / "script.log");
    EXPECT_FALSE(fs::exists(manifest)) << c.name;
    EXPECT_FALSE(fs::exists(installer.string() + ".minisig")) << c.name;
  }
}

// release configures its build folder, then refuses before building anything
// when the folder compiles in another key than cmake/settings.cmake. cmake is
// a stand-in that configures by writing the settings header with the key the
// test gives it.
TEST_F(ReleaseScript, ReleaseRefusesABuildWithAnotherKeyBeforeBuilding) {
  const fs::path bin = created(dir / "bin");
  const fs::path calls = dir / "cmake-calls";
  write_text(bin / "cmake",
             "#!/bin/sh\n"
             "printf '%s\\n' \"$*\" >> '" +
                 calls.string() +
                 "'\n"
                 "[ \"$1\" = --preset ] || exit 0\n"
                 "mkdir -p \"$4/generated/tessarin\"\n"
                 "printf 'inline constexpr const char* update_public_key = \"%s\";\\n"
                 "inline constexpr const char* update_target = \"linux-x86_64\";\\n' "
                 "\"$STANDIN_KEY\" > \"$4/generated/tessarin/settings.h\"\n");
  fs::permissions(bin / "cmake", fs::perms::owner_all);
  ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  const fs::path build = dir / "release-build";
  struct Case {
    const char* name;
    std::string key;
    bool builds;
  };
  for (const auto& c :
       std::vector<Case>{{"another key", ours.built_in_form(), false},
                         {"the repository's key", settings::update_public_key, true}}) {
    fs::remove(calls);
    fs::remove(dir / "script.log");
    ScopedEnv key("STANDIN_KEY", c.key);
    const int status = run({release_script, "--url", "https://releases.example.test/setup",
                            "--build", build.string(), "--secret-key", ours.secret_file().string()},
                           dir / "script.log");
    const std::string log = read_text(dir / "script.log");
    const auto made = lines_of(read_text(calls));
    ASSERT_FALSE(made.empty()) << c.name << ": " << log;
    EXPECT_EQ(made.front(), "--preset release -B " + build.string()) << c.name;
    EXPECT_EQ(made.size() > 1, c.builds) << c.name << ": " << log;
    if (!c.builds) {
      EXPECT_NE(status, 0) << c.name;
      EXPECT_NE(log.find("holds another update public key than cmake/settings.cmake"),
                std::string::npos)
          << c.name << ": " << log;
    } else {
      // The stand-in builds nothing, so the release ends later for want of
      // a package.
      EXPECT_EQ(made.at(1), "--build " + build.string() + " --target Tessarin-Control gui-session")
          << c.name;
    }
  }
}

}  // namespace
}  // namespace tessarin::native_update
