// Tessarin Control: one window whose document reaches the server through the
// command table.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "host/commands.h"
#include "host/embedded_assets.h"
#include "host/large_stack.h"
#include "host/native_update/failed_update.h"
#include "host/native_update/native_update.h"
#include "host/shell/shell.h"
#include "host/shell/startup_trace.h"
#include "link/link.h"

namespace {

using namespace tessarin;

constexpr const char* application_id = "org.tessarin.brask2.control";

shell::WindowSpec main_window() {
  return {
      .label = "main",
      .title = "Tessarin · Server control",
      .page = "index.html",
      .width = 1100,
      .height = 720,
      .min_width = 760,
      .min_height = 580,
  };
}

// The configuration together with the embedded asset table.
shell::AppSpec build_context(const std::shared_ptr<host::CommandTable>& commands,
                             std::shared_ptr<host::BundleSlot> bundles) {
  shell::AppSpec spec{
      .application_id = application_id,
      .origin = host::AssetOrigin("tessarin", "app", host::embedded_assets(),
                                  host::serve_installed_bundle(std::move(bundles))),
      // Weak, so that the table and the link it holds go when main() lets go
      // of them, although the shell keeps this function.
      .commands =
          [table = std::weak_ptr(commands)](std::string_view name, std::string args,
                                            shell::Reply reply) {
            if (auto live = table.lock()) live->dispatch(name, std::move(args), std::move(reply));
          },
      // The first connection starts while the window and its page come up.
      .startup =
          [table = std::weak_ptr(commands)](shell::Shell& shell) {
            if (auto live = table.lock()) live->connect_early();
            return shell.open_window(main_window());
          },
  };
  return spec;
}

// The update's trust: the built-in key and the system's trust store. A test
// build (tests/e2e) trusts instead the key and the CA that its test made, in
// the folder TESSARIN_TEST_UPDATE_TRUST names (files update-key, the key's
// built-in form, and ca.crt); the product never reads that variable.
std::shared_ptr<const native_update::NativeUpdateSetup> update_setup() {
#ifdef TESSARIN_TEST_UPDATE_TRUST
  const char* folder = std::getenv("TESSARIN_TEST_UPDATE_TRUST");
  if (folder == nullptr || *folder == '\0') return nullptr;
  auto setup = native_update::built_in_setup();
  std::ifstream key(std::string(folder) + "/update-key");
  std::getline(key, setup.settings.public_key);
  setup.settings.ca_file = std::string(folder) + "/ca.crt";
  return std::make_shared<const native_update::NativeUpdateSetup>(std::move(setup));
#else
  return nullptr;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  shell::trace::begin();
  shell::trace::mark("exec");
  link::ignore_sigpipe();

  auto shell = shell::Shell::create();
  auto state = host::make_shared_state();
  // An update whose installer failed started this program again and left why.
  if (auto failed = native_update::take_failed_update(); !failed) {
    std::fprintf(stderr, "Last update: %s\n", failed.error().c_str());
  } else if (*failed) {
    if (auto held = state.failed_update->lock()) **held = std::move(**failed);
  }
  auto bundles = state.bundles;
  auto commands = std::make_shared<host::CommandTable>(std::move(state), shell, update_setup());

  auto context = host::build_with_stack(host::context_stack_size,
                                        [&] { return build_context(commands, bundles); });
  bundles.reset();
  shell::trace::mark("context built");
  if (!context) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return EXIT_FAILURE;
  }

  auto ran = shell->run(std::move(*context), argc > 0 ? argv[0] : "Tessarin-Control");
  if (!ran) std::fprintf(stderr, "Unable to run Tessarin Control: %s\n", ran.error().c_str());
  const int status = ran ? EXIT_SUCCESS : EXIT_FAILURE;

  // A worker still inside a command (an exchange can take 15 s) must not meet
  // the program's static objects being destroyed: end at once then. Otherwise
  // the shared state goes the ordinary way and a link ends its ssh client.
  if (commands->pool().busy() > 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  commands.reset();
  return status;
}
