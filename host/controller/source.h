#pragma once

#include <memory>
#include <optional>

#include "host/controller/mapping.h"

namespace tessarin::controller {

// One open DirectInput-style device. Destroying it releases the device.
class JoystickDevice {
 public:
  virtual ~JoystickDevice() = default;

  // The device's current record; nothing when the read failed (for example
  // because the device was unplugged).
  virtual std::optional<DInputRecord> read() = 0;
};

// Where controller readings come from: the platform's controller interfaces,
// or a stand-in in tests. Only the controller worker calls it, always from the
// worker's own thread.
class ControllerSource {
 public:
  virtual ~ControllerSource() = default;

  // Brings the view of attached devices and their state up to date; called
  // once at the start of every request, before any read or search.
  virtual void refresh() = 0;

  // The four XInput-style user slots; a slot without a pad stays empty.
  virtual XInputSlots read_slots() = 0;

  // Opens the first attached device that is not already covered by the
  // XInput-style slots and can be read; nothing when there is none.
  virtual std::unique_ptr<JoystickDevice> search_device() = 0;
};

}  // namespace tessarin::controller
