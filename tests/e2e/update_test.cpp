// Live UI update through the real program, the ssh stand-in and the reference
// helper, which offers a bundle made by the bundle maker from a folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tests/e2e/session.h"

namespace tessarin::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

Result<Session> start_offering(const std::string& test_name, const std::string& bundle) {
  auto environment = ssh_stand_in(scratch_folder(test_name + "_ssh"), SshStandIn::helper);
  environment["GUI_SESSION_UI_BUNDLE"] = ui_bundle_file(bundle);
  return Session::start(update_page_program, test_name, environment);
}

const json answered_false = {{"ok", true}, {"value", false}};

TEST(LiveUpdate, WithoutAnOfferThePageStaysAndTheCheckEndsIdle) {
  auto session = start_offering("update_none", "none");
  ASSERT_TRUE(session) << session.error();
  auto report = session->named_report("embedded", 60s);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["connected"], true) << report->dump(2);
  EXPECT_EQ((*report)["resumed"], (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ((*report)["synced"], answered_false);
  EXPECT_EQ((*report)["events"], json::array({{{"phase", "idle"}}}));
}

TEST(LiveUpdate, AnInstalledBundleReloadsThePageWhichConfirmsItAndKeepsIt) {
  auto session = start_offering("update_good", "good");
  ASSERT_TRUE(session) << session.error();
  auto report = session->named_report("good", 60s);
  ASSERT_TRUE(report) << report.error();

  // The new page got what the old one handed over, once.
  EXPECT_EQ((*report)["resumed"], (json{{"ok", true}, {"value", {{"from", "embedded"}}}}))
      << report->dump(2);
  EXPECT_EQ((*report)["again"], (json{{"ok", true}, {"value", nullptr}}));
  // The host now holds that version, so the helper offers nothing more.
  EXPECT_EQ((*report)["synced"], answered_false);
  // Bundle files are never cached; paths it lacks still come from the program.
  EXPECT_EQ((*report)["own_file"], (json{{"status", 200}, {"cache", "no-store"}}));
  EXPECT_EQ((*report)["embedded_file"]["status"], 200);

  // Confirmed: the watchdog, due 15 s after the install, leaves it alone.
  auto rolled_back = session->named_report("embedded", 20s);
  EXPECT_FALSE(rolled_back) << "a confirmed bundle was rolled back: " << rolled_back->dump();
}

TEST(LiveUpdate, ABundleThatNeverConfirmsIsRolledBackAndNotInstalledAgain) {
  auto session = start_offering("update_bad", "bad");
  ASSERT_TRUE(session) << session.error();
  auto shown = session->named_report("bad", 60s);
  ASSERT_TRUE(shown) << shown.error();
  const auto shown_at = std::chrono::steady_clock::now();

  auto report = session->named_report("embedded", 60s);
  ASSERT_TRUE(report) << report.error();
  const auto waited = std::chrono::steady_clock::now() - shown_at;
  // The watchdog runs 15 s after the install, which came just before the bad
  // page showed itself; the bounds leave room for a slow machine.
  EXPECT_GT(waited, 10s);
  EXPECT_LT(waited, 30s);

  // The embedded page is back, the bad version is refused when offered again.
  EXPECT_EQ((*report)["synced"], answered_false) << report->dump(2);
  EXPECT_EQ((*report)["events"], json::array({{{"phase", "idle"}}})) << report->dump(2);
}

}  // namespace
}  // namespace tessarin::e2e
