#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "tests/e2e/program.h"
#include "tests/e2e/x11_display.h"

namespace tessarin::e2e {

// One test's own X server with one run of a program on it.
struct Session {
  std::string folder;  // scratch folder of this test
  X11Display display;
  Program program;

  static Result<Session> start(const std::string& executable, const std::string& test_name,
                               const std::map<std::string, std::string>& environment = {},
                               const std::vector<std::string>& arguments = {});

  // What the program wrote to its standard output and error so far.
  std::string log() const;

  // The JSON report that a test page puts in the window title after "e2e:".
  Result<nlohmann::json> page_report(std::chrono::seconds limit = std::chrono::seconds(60)) const;

  // The one-piece report of the page named `page`, which leads its report
  // with {"page":"<page>", so reports of earlier pages are not taken for it.
  Result<nlohmann::json> named_report(const std::string& page, std::chrono::seconds limit) const;
};

// What the `ssh` stand-in that a test puts first on PATH does after it has
// written its arguments, one per line, to a file "ssh-args-<pid>" in its folder.
enum class SshStandIn {
  hang,    // never answers, so connection attempts stay pending
  refuse,  // fails at once, as an unreachable server does
  helper,  // becomes the reference session helper
};

// Writes the stand-in into `folder`/bin; the environment that puts it first on PATH.
std::map<std::string, std::string> ssh_stand_in(const std::string& folder, SshStandIn behaviour);

// The argument vectors the stand-in received, one per call.
std::vector<std::vector<std::string>> ssh_calls(const std::string& folder);

// The events the reference helper wrote to its event log (one JSON line each).
std::vector<nlohmann::json> read_events(const std::string& path);

// Presses `key` in `window` until the reference helper takes its event, which
// it logs in `event_log`, then gives the document a moment to draw the reply.
// A key pressed before the screen caught up with the key before is stamped
// for the earlier screen, and the helper refuses it (the log marks it stale):
// as an operator would, the key is pressed again, a few times at most.
Result<void> press_until_taken(const X11Display& display, unsigned long window,
                               const std::string& key, const std::string& event_log);

// A private session bus listening in `folder`, up once this returns; ended when it goes.
// The services it starts on demand get `environment`.
struct SessionBus {
  Program daemon;
  std::string address;  // for DBUS_SESSION_BUS_ADDRESS
};
Result<SessionBus> start_session_bus(const std::string& folder,
                                     const std::map<std::string, std::string>& environment = {});

// The product program and the test build with the end-to-end page.
inline const std::string product_program = TESSARIN_CONTROL_PATH;
inline const std::string page_program = TESSARIN_CONTROL_E2E_PATH;
inline const std::string update_page_program = TESSARIN_CONTROL_E2E_UPDATE_PATH;

// The UI bundle file the bundle maker made from tests/e2e/bundles/<name>.
inline std::string ui_bundle_file(const std::string& name) {
  return std::string(TESSARIN_E2E_BUNDLES) + "/" + name + ".json";
}

}  // namespace tessarin::e2e
