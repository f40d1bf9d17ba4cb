#pragma once
// The product far from its server, as an operator meets it: the program's own
// ssh client, pointed by the operator's ssh configuration at a delay proxy,
// behind which a real sshd on loopback runs the reference helper.
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "core/result.h"
#include "tests/support/delay_proxy.h"
#include "tests/support/ssh_server.h"

namespace tessarin::e2e {

struct FarServerOptions {
  testing::LineShape line;
  std::string ui_bundle;  // a bundle file the helper offers; none when empty
  // Lines added to the operator's ssh configuration for the host, such as
  // "ControlMaster auto".
  std::vector<std::string> ssh_options;
};

class FarServer {
 public:
  static Result<std::unique_ptr<FarServer>> start(const std::string& name, FarServerOptions options);

  testing::DelayProxy& proxy() { return *proxy_; }
  testing::SshServer& sshd() { return *sshd_; }
  // The environment that puts the operator's ssh set-up first on the program's PATH.
  std::map<std::string, std::string> program_environment() const;
  // The ssh client as the program runs it (a wrapper that adds the configuration).
  std::string ssh_program() const { return folder_ + "/bin/ssh"; }
  // Every request line the helper read, in order, over all its runs.
  std::vector<std::string> requests() const;
  // The reference helper's record of the events it took.
  std::string events_path() const { return state_ + "/events.jsonl"; }
  std::string folder() const { return folder_; }

 private:
  FarServer() = default;
  std::string folder_;
  std::string state_;
  std::unique_ptr<testing::SshServer> sshd_;
  std::unique_ptr<testing::DelayProxy> proxy_;
};

}  // namespace tessarin::e2e
