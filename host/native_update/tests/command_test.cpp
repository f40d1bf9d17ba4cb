// native_update as the document calls it: through the command table, and on
// the system's own platform, where a verified installer really ends the
// program with exit code 0 (watched from outside, in a forked child).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/commands.h"
#include "host/native_update/tests/update_fixture.h"
#include "host/shell/tests/recording_sink.h"

namespace tessarin::native_update {
namespace {

using namespace testing;
using nlohmann::json;
using shell::testing::Deliveries;
using shell::testing::recording_reply;

class NativeUpdateCommand : public ::testing::Test {
 protected:
  NativeUpdateCommand() {
    const std::string record = (dir / "installer-args").string();
    installer = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part'\nmv '" + record +
                ".part' '" + record + "'\n";
    server.put("installer", installer);
    const std::string signature =
        ours.sign(server.file("installer"), "version:0.2.0\ttarget:linux-x86_64");
    server.put(
        "manifest.json",
        json{{"version", "0.2.0"},
             {"platforms",
              {{"linux-x86_64",
                {{"url", server.url("/static/installer")}, {"signature", base64_of(signature)}}}}}}
            .dump());
    setup->settings = test_settings(ours, ca);
  }

  // Calls native_update through a command table and waits for its answer,
  // then for the table's pool workers to end: a worker still ending when the
  // test process exits takes its thread's TLS crypto state with it half-way,
  // which the leak checker reports.
  Deliveries::Delivery call() {
    const std::size_t threads_before = thread_count();
    auto deliveries = std::make_shared<Deliveries>();
    {
      host::SharedState state = host::make_shared_state();
      state.link = link.slot;
      host::CommandTable table(state, std::make_shared<RecordingEvents>(), setup);
      table.dispatch("native_update", "{}", recording_reply(deliveries));
      EXPECT_TRUE(deliveries->wait_for(1, std::chrono::seconds(60)));
    }
    EXPECT_TRUE(tessarin::testing::wait_until([&] { return thread_count() <= threads_before; },
                                              std::chrono::seconds(10),
                                              std::chrono::milliseconds(10)));
    return deliveries->at(0);
  }

  static std::size_t thread_count() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"),
                                                  fs::directory_iterator()));
  }

  TempDir dir;
  ScopedEnv tmpdir{"TMPDIR", created(dir / "tmp").string()};  // where the installer is stored
  TestCa ca{dir};
  HttpsServer server{dir, ca};
  MinisignKey ours{dir, "ours"};
  FeedLink link{dir};
  std::string installer;
  std::shared_ptr<NativeUpdateSetup> setup = std::make_shared<NativeUpdateSetup>();
};

TEST_F(NativeUpdateCommand, StatusTextsResolveAndFailuresReject) {
  setup->platform = std::make_shared<RecordingPlatform>();
  link.connect();

  link.feed("null");
  auto answer = call();
  EXPECT_EQ(answer.value, R"("No native release feed configured")");
  EXPECT_FALSE(answer.error);

  link.feed(json{{"endpoint", "http://127.0.0.1/"}}.dump());
  answer = call();
  EXPECT_FALSE(answer.value);
  EXPECT_EQ(answer.error, "Native releases require credential-free HTTPS URLs");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(NativeUpdateCommand, AVerifiedInstallerEndsTheProgramWithExitCodeZero) {
  setup->platform = system_platform();
  link.feed(json{{"endpoint", server.url("/static/manifest.json")}}.dump());
  // A forked child of this single-threaded test makes the link, the table and
  // the call itself; only the end of the program can finish it.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        link.connect();
        const auto answer = call();
        std::fprintf(stderr, "answered: %s\n",
                     answer.error ? answer.error->c_str() : answer.value->c_str());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");

  // The installer runs on after the program: wait for its record.
  const fs::path record = dir / "installer-args";
  ASSERT_TRUE(tessarin::testing::wait_until(
      [&] { return fs::exists(record); }, std::chrono::seconds(10), std::chrono::milliseconds(10)));
  const auto executable = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(lines_of(read_text(record)),
            (std::vector<std::string>{"/S", "/D=" + executable.parent_path().string()}));
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"/static/manifest.json", "/static/installer"}));
}

}  // namespace
}  // namespace tessarin::native_update
