#pragma once

#include <string>
#include <string_view>

namespace tessarin::host {

// What the portable host asks of the window side: events to the document and
// scripts in a window, both callable from any thread. The shell implements it.
class HostEvents {
 public:
  virtual ~HostEvents() = default;

  // Sends `name` with a JSON payload to every window's document.
  virtual void emit(std::string_view name, std::string payload_json) = 0;

  // Runs a script in the document of the window with this label; false when
  // there is no such window or the script cannot be run.
  virtual bool run_script(std::string_view window_label, std::string script) = 0;

  // The operator acted in the document: it sent a session event (a key, a
  // click or a game controller's press). Called on the window thread as the
  // event leaves; the window may ready itself for the frames that answer it.
  virtual void operator_acted() {}
};

}  // namespace tessarin::host
