#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "host/host_events.h"
#include "host/shell/reply.h"
#include "host/ui_bundle/serve.h"

namespace tessarin::shell {

// The one window the program opens.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string page;  // path on the asset origin
  int width = 0;     // inner size in logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Called on the window thread for every call of `invoke(name, args)` in the
// document. `args_json` is the arguments as JSON text; the handler settles
// `reply` now or later from any thread.
using CommandHandler =
    std::function<void(std::string_view name, std::string args_json, Reply reply)>;

class Shell;

// Runs once on the window thread before the event loop; an error ends the
// program before it shows anything.
using StartupHook = std::function<Result<void>(Shell&)>;

// Everything the shell needs to start: identity, asset origin, commands and
// the start-up hook. Built before the shell runs.
struct AppSpec {
  std::string application_id;
  host::AssetOrigin origin;
  CommandHandler commands;
  StartupHook startup;
};

// The web-view application shell. Events and scripts may be sent from any
// thread (they are handed to the window thread); everything else belongs to
// the window thread.
class Shell : public host::HostEvents {
 public:
  // Creates the shell of this platform. Nothing is shown until run(). Called
  // first, while the process has one thread: it may set up the environment
  // of the platform's web view.
  static std::shared_ptr<Shell> create();

  // Runs the application until its window is closed. `argv0` is the only
  // argument the platform toolkit gets: the program reads no command line.
  virtual Result<void> run(AppSpec spec, const char* argv0) = 0;

  // From the start-up hook: creates the window and its web view and loads the
  // page from the asset origin.
  virtual Result<void> open_window(const WindowSpec& window) = 0;
};

}  // namespace tessarin::shell
