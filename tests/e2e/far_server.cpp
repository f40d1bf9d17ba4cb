/*
 * Builds a slow link to a real ssh server on this machine and gives the program an ssh client that
 * goes through it. start works in a fixed order, as each step needs the one before: the server's
 * port goes to the proxy, and the proxy's port into the client configuration. The other methods
 * derive their answers from the two folders it sets up.
 */
#include "tests/e2e/far_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/session.h"
#include "tests/e2e/waiting.h"

namespace tessarin::e2e {

Result<std::unique_ptr<FarServer>> FarServer::start(const std::string& name,
                                                    FarServerOptions options) {
  // The constructor is private, so make_unique could not call it. On an early return this pointer
  // also releases whatever has been started.
  std::unique_ptr<FarServer> far(new FarServer());
  far->folder_ = scratch_folder(name + "_far");
  // Shared with the server's account, which runs the helper.
  far->state_ = far->folder_ + "/state";
  std::filesystem::create_directories(far->state_);
  std::filesystem::permissions(far->state_, std::filesystem::perms::all);
  const std::string& state = far->state_;
  // The helper records every request line it reads before it takes it.
  std::string script = "#!/bin/sh\n"
                       "export GUI_SESSION_SETTINGS='" + state + "/settings.json'\n"
                       "export GUI_SESSION_EVENT_LOG='" + state + "/events.jsonl'\n";
  if (!options.ui_bundle.empty()) script += "export GUI_SESSION_UI_BUNDLE='" + options.ui_bundle + "'\n";
  // tee appends, so the request log grows across connections instead of starting afresh with each
  // one.
  script += "tee -a '" + state + "/requests.log' | exec '" TESSARIN_GUI_SESSION_PATH "'\n";
  auto sshd = testing::SshServer::start(testing::SshServerOptions::running(script));
  if (!sshd) return fail(sshd.error());
  far->sshd_ = std::move(*sshd);
  auto proxy = testing::DelayProxy::start(far->sshd_->port(), options.line);
  if (!proxy) return fail(proxy.error());
  far->proxy_ = std::move(*proxy);

  // The operator's configuration: the server's, with the host reached through
  // the proxy, and whatever else the operator adds.
  std::istringstream lines(read_text(far->sshd_->ssh_config_path()));
  std::string config;
  for (std::string line; std::getline(lines, line);) {
    // Replaces the whole line, so the client connects to the proxy and not straight to the server.
    if (line.find("Port ") != std::string::npos) line = "  Port " + std::to_string(far->proxy_->port());
    config += line + "\n";
  }
  // These land at the end of the file, and ssh keeps the first value it finds for an option: an
  // addition can set something new but not override a line above it.
  for (const auto& option : options.ssh_options) config += "  " + option + "\n";
  std::ofstream(far->folder_ + "/ssh_config") << config;
  std::filesystem::create_directories(far->folder_ + "/bin");
  // The absolute path keeps the wrapper from finding itself, as its own folder comes first on the
  // PATH. The quoted "$@" passes the program's arguments on unchanged.
  std::ofstream(far->ssh_program()) << "#!/bin/sh\nexec /usr/bin/ssh -F '" << far->folder_
                                    << "/ssh_config' \"$@\"\n";
  std::filesystem::permissions(far->ssh_program(), std::filesystem::perms::owner_all);
  return far;
}

std::map<std::string, std::string> FarServer::program_environment() const {
  const char* path = std::getenv("PATH");
  return {{"PATH", folder_ + "/bin:" + (path ? path : "/usr/bin:/bin")}};
}

// Reads the log anew on each call, so a caller can poll it while the helper runs.
std::vector<std::string> FarServer::requests() const {
  std::istringstream text(read_text(state_ + "/requests.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

}  // namespace tessarin::e2e
