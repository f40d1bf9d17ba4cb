#pragma once

#include <memory>

#include "host/controller/source.h"

namespace tessarin::controller {

// The controller source of this platform (on Linux, SDL2's game controller and
// joystick interfaces). Must be made, used and destroyed on one thread.
// Nothing when the platform's controller interfaces cannot start.
std::unique_ptr<ControllerSource> make_platform_source();

}  // namespace tessarin::controller
