// The Linux controller source. SDL2's game controller interface stands for
// XInput (pads with a known layout, in SDL's player slots 0 to 3); its joystick
// interface stands for DirectInput, over joysticks that are not game
// controllers, as DirectInput skips the pads that XInput already covers.
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/shared_library.h"
#include "host/controller/platform_source.h"

namespace tessarin::controller {

namespace {

// SDL is loaded by the controller worker when it first looks for a device,
// off the window's start: linked to the program, it and the sound libraries
// it brings were loaded before the window could open.
#define TESSARIN_SDL_FUNCTIONS(X)     \
  X(SDL_GameControllerClose)          \
  X(SDL_GameControllerEventState)     \
  X(SDL_GameControllerGetAttached)    \
  X(SDL_GameControllerGetAxis)        \
  X(SDL_GameControllerGetButton)      \
  X(SDL_GameControllerGetJoystick)    \
  X(SDL_GameControllerGetPlayerIndex) \
  X(SDL_GameControllerOpen)           \
  X(SDL_InitSubSystem)                \
  X(SDL_IsGameController)             \
  X(SDL_JoystickClose)                \
  X(SDL_JoystickEventState)           \
  X(SDL_JoystickGetAttached)          \
  X(SDL_JoystickGetAxis)              \
  X(SDL_JoystickGetButton)            \
  X(SDL_JoystickGetDeviceInstanceID)  \
  X(SDL_JoystickGetDevicePlayerIndex) \
  X(SDL_JoystickGetHat)               \
  X(SDL_JoystickInstanceID)           \
  X(SDL_JoystickNumAxes)              \
  X(SDL_JoystickNumButtons)           \
  X(SDL_JoystickNumHats)              \
  X(SDL_JoystickOpen)                 \
  X(SDL_JoystickUpdate)               \
  X(SDL_NumJoysticks)                 \
  X(SDL_QuitSubSystem)                \
  X(SDL_SetHintWithPriority)          \
  X(SDL_TLSCleanup)

struct SdlLibrary {
#define TESSARIN_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  TESSARIN_SDL_FUNCTIONS(TESSARIN_SDL_MEMBER)
#undef TESSARIN_SDL_MEMBER
};

// The library's file name on this platform (SDL 2's only ABI).
constexpr const char* sdl_file = "libSDL2-2.0.so.0";

// Loaded once for the process and kept; null when it cannot be.
const SdlLibrary* load_sdl() {
  static std::once_flag once;
  static SdlLibrary library;
  static const SdlLibrary* loaded = nullptr;
  std::call_once(once, [] {
    auto file = SharedLibrary::open(sdl_file);
    if (!file) return;
    bool found = true;
#define TESSARIN_SDL_FIND(name) found = file->find(#name, library.name) && found;
    TESSARIN_SDL_FUNCTIONS(TESSARIN_SDL_FIND)
#undef TESSARIN_SDL_FIND
    if (found) loaded = &library;
  });
  return loaded;
}

// Only a source that found the library calls into it.
const SdlLibrary& sdl() { return *load_sdl(); }

constexpr std::uint32_t sdl_subsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;

std::int16_t upwards(std::int16_t downwards) {
  // SDL's Y grows downwards; -32768 has no positive twin and becomes 32767.
  return static_cast<std::int16_t>(std::min(-static_cast<std::int32_t>(downwards), 32767));
}

std::uint8_t trigger_byte(std::int16_t value) {
  return static_cast<std::uint8_t>(std::clamp<std::int32_t>(value, 0, 32767) * 255 / 32767);
}

XInputState pad_state(SDL_GameController* pad) {
  struct Bit {
    SDL_GameControllerButton button;
    std::uint16_t mask;
  };
  static constexpr std::array bits = {
      Bit{SDL_CONTROLLER_BUTTON_DPAD_UP, xinput_button::dpad_up},
      Bit{SDL_CONTROLLER_BUTTON_DPAD_DOWN, xinput_button::dpad_down},
      Bit{SDL_CONTROLLER_BUTTON_DPAD_LEFT, xinput_button::dpad_left},
      Bit{SDL_CONTROLLER_BUTTON_DPAD_RIGHT, xinput_button::dpad_right},
      Bit{SDL_CONTROLLER_BUTTON_START, xinput_button::start},
      Bit{SDL_CONTROLLER_BUTTON_BACK, xinput_button::back},
      Bit{SDL_CONTROLLER_BUTTON_LEFTSTICK, xinput_button::left_thumb},
      Bit{SDL_CONTROLLER_BUTTON_RIGHTSTICK, xinput_button::right_thumb},
      Bit{SDL_CONTROLLER_BUTTON_LEFTSHOULDER, xinput_button::left_shoulder},
      Bit{SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, xinput_button::right_shoulder},
      Bit{SDL_CONTROLLER_BUTTON_A, xinput_button::a},
      Bit{SDL_CONTROLLER_BUTTON_B, xinput_button::b},
      Bit{SDL_CONTROLLER_BUTTON_X, xinput_button::x},
      Bit{SDL_CONTROLLER_BUTTON_Y, xinput_button::y},
  };
  XInputState state;
  for (const auto& [button, mask] : bits) {
    if (sdl().SDL_GameControllerGetButton(pad, button) != 0) state.buttons |= mask;
  }
  state.thumb_lx = sdl().SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  state.thumb_ly = upwards(sdl().SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
  state.thumb_rx = sdl().SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
  state.thumb_ry = upwards(sdl().SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
  state.left_trigger =
      trigger_byte(sdl().SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  state.right_trigger =
      trigger_byte(sdl().SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  return state;
}

// Hundredths of a degree clockwise from up, as a DirectInput hat reports.
std::uint32_t pov_of(std::uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    default:
      return DInputRecord::pov_centred;
  }
}

class SdlJoystick final : public JoystickDevice {
 public:
  explicit SdlJoystick(SDL_Joystick* joystick) : joystick_(joystick) {}
  ~SdlJoystick() override { sdl().SDL_JoystickClose(joystick_); }
  SdlJoystick(const SdlJoystick&) = delete;
  SdlJoystick& operator=(const SdlJoystick&) = delete;

  std::optional<DInputRecord> read() override {
    if (sdl().SDL_JoystickGetAttached(joystick_) == SDL_FALSE) return std::nullopt;
    // Objects the device lacks read as at rest, and a missing hat as centred.
    DInputRecord record;
    const int axes = sdl().SDL_JoystickNumAxes(joystick_);
    if (axes > 0) record.x = sdl().SDL_JoystickGetAxis(joystick_, 0);
    if (axes > 1) record.y = sdl().SDL_JoystickGetAxis(joystick_, 1);
    if (sdl().SDL_JoystickNumHats(joystick_) > 0) {
      record.pov = pov_of(sdl().SDL_JoystickGetHat(joystick_, 0));
    }
    const int buttons = std::min<int>(sdl().SDL_JoystickNumButtons(joystick_),
                                      static_cast<int>(record.buttons.size()));
    for (int i = 0; i < buttons; ++i) {
      if (sdl().SDL_JoystickGetButton(joystick_, i) != 0) {
        record.buttons[static_cast<std::size_t>(i)] = dinput_button_held;
      }
    }
    return record;
  }

 private:
  SDL_Joystick* joystick_;
};

class SdlSource final : public ControllerSource {
 public:
  SdlSource() {
    // The host owns the process's signals, and there is no window to focus.
    sdl().SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    sdl().SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1",
                                  SDL_HINT_OVERRIDE);
    started_ = sdl().SDL_InitSubSystem(sdl_subsystems) == 0;
    if (started_) {
      // Nobody drains SDL's event queue: keep controller events out of it.
      sdl().SDL_JoystickEventState(SDL_IGNORE);
      sdl().SDL_GameControllerEventState(SDL_IGNORE);
    }
  }

  ~SdlSource() override {
    for (SDL_GameController* pad : pads_) sdl().SDL_GameControllerClose(pad);
    if (started_) sdl().SDL_QuitSubSystem(sdl_subsystems);
    // SDL keeps per-thread data (its error text) that it frees only for
    // threads it started itself; the source's thread is ours.
    sdl().SDL_TLSCleanup();
  }
  SdlSource(const SdlSource&) = delete;
  SdlSource& operator=(const SdlSource&) = delete;

  bool started() const { return started_; }

  // One update per request: it polls the system for new devices and events.
  void refresh() override {
    if (started_) sdl().SDL_JoystickUpdate();
  }

  XInputSlots read_slots() override {
    XInputSlots slots;
    if (!started_) return slots;
    close_detached_pads();
    open_new_pads();
    for (SDL_GameController* pad : pads_) {
      const int slot = sdl().SDL_GameControllerGetPlayerIndex(pad);
      if (slot >= 0 && slot < static_cast<int>(slots.size())) {
        slots[static_cast<std::size_t>(slot)] = pad_state(pad);
      }
    }
    return slots;
  }

  std::unique_ptr<JoystickDevice> search_device() override {
    if (!started_) return nullptr;
    for (int index = 0; index < sdl().SDL_NumJoysticks(); ++index) {
      if (sdl().SDL_IsGameController(index) == SDL_TRUE) continue;  // the slots cover it
      if (SDL_Joystick* joystick = sdl().SDL_JoystickOpen(index)) {
        return std::make_unique<SdlJoystick>(joystick);
      }
    }
    return nullptr;
  }

 private:
  void close_detached_pads() {
    std::erase_if(pads_, [](SDL_GameController* pad) {
      if (sdl().SDL_GameControllerGetAttached(pad) == SDL_TRUE) return false;
      sdl().SDL_GameControllerClose(pad);
      return true;
    });
  }

  // Pads are kept open between reads; a pad in one of the four slots is
  // opened when it first appears.
  void open_new_pads() {
    for (int index = 0; index < sdl().SDL_NumJoysticks(); ++index) {
      const int slot = sdl().SDL_JoystickGetDevicePlayerIndex(index);
      if (slot < 0 || slot >= static_cast<int>(XInputSlots{}.size())) continue;
      const SDL_JoystickID id = sdl().SDL_JoystickGetDeviceInstanceID(index);
      const bool open = std::ranges::any_of(pads_, [id](SDL_GameController* pad) {
        return sdl().SDL_JoystickInstanceID(sdl().SDL_GameControllerGetJoystick(pad)) == id;
      });
      if (open || sdl().SDL_IsGameController(index) == SDL_FALSE) continue;
      if (SDL_GameController* pad = sdl().SDL_GameControllerOpen(index)) pads_.push_back(pad);
    }
  }

  bool started_ = false;
  std::vector<SDL_GameController*> pads_;
};

}  // namespace

std::unique_ptr<ControllerSource> make_platform_source() {
  if (load_sdl() == nullptr) return nullptr;  // no SDL on this system: no controllers
  auto source = std::make_unique<SdlSource>();
  // Nothing, so that the worker tries again at its next search.
  if (!source->started()) return nullptr;
  return source;
}

}  // namespace tessarin::controller
