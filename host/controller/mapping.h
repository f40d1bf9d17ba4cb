#pragma once

// The two controller backends keep the names the document and the controller
// state object use on every platform, "xinput" and "dinput", and each name is a
// contract, not a library:
//  - "xinput" is a pad of the fixed layout below (XInputState, xinput_button):
//    up to four user slots, button bits as listed, thumbs as signed 16-bit
//    values with Y positive upwards, triggers 0 to 255. On Linux SDL2's game
//    controller interface fills it (pads SDL knows the layout of, in player
//    slots 0 to 3), its Y axes turned upwards and its triggers scaled to a byte.
//  - "dinput" is one device record of 28 bytes (DInputRecord): X and Y from
//    -32768 to 32767 with Y positive downwards, a hat in hundredths of a degree
//    clockwise from up, one state byte per button with dinput_button_held set
//    when held. On Linux SDL2's joystick interface fills it, from the first
//    joystick that is not a game controller (as the "xinput" side already
//    covers those), its first two axes, first hat and first 16 buttons.
// Whatever fills them, the mapping below turns both into the same button names,
// so a source for another platform only has to honour these two layouts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::controller {

// How the document asks: one backend, or both combined.
enum class Mode { xinput, dinput, automatic };

// "auto", "xinput" or "dinput", exactly; nothing for any other text.
std::optional<Mode> parse_mode(std::string_view text);

// An XInput-style pad: button bits, signed 16-bit thumbs with Y positive
// upwards, triggers 0 to 255.
struct XInputState {
  std::uint16_t buttons = 0;
  std::uint8_t left_trigger = 0;
  std::uint8_t right_trigger = 0;
  std::int16_t thumb_lx = 0;
  std::int16_t thumb_ly = 0;
  std::int16_t thumb_rx = 0;
  std::int16_t thumb_ry = 0;
};

// The XInput button bits.
namespace xinput_button {
inline constexpr std::uint16_t dpad_up = 0x0001;
inline constexpr std::uint16_t dpad_down = 0x0002;
inline constexpr std::uint16_t dpad_left = 0x0004;
inline constexpr std::uint16_t dpad_right = 0x0008;
inline constexpr std::uint16_t start = 0x0010;
inline constexpr std::uint16_t back = 0x0020;
inline constexpr std::uint16_t left_thumb = 0x0040;
inline constexpr std::uint16_t right_thumb = 0x0080;
inline constexpr std::uint16_t left_shoulder = 0x0100;
inline constexpr std::uint16_t right_shoulder = 0x0200;
inline constexpr std::uint16_t a = 0x1000;
inline constexpr std::uint16_t b = 0x2000;
inline constexpr std::uint16_t x = 0x4000;
inline constexpr std::uint16_t y = 0x8000;
}  // namespace xinput_button

// The DirectInput-style device record of 28 bytes: X and Y from -32768 to
// 32767 with Y positive downwards, the hat in hundredths of a degree clockwise
// from up (above 36000 when centred), and one state byte per button whose high
// bit means held.
struct DInputRecord {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t pov = pov_centred;
  std::array<std::uint8_t, 16> buttons{};

  static constexpr std::uint32_t pov_centred = 0xFFFFFFFFu;
};
static_assert(sizeof(DInputRecord) == 28);
static_assert(offsetof(DInputRecord, pov) == 8 && offsetof(DInputRecord, buttons) == 12);

inline constexpr std::uint8_t dinput_button_held = 0x80;

// Button names are string literals with static lifetime.
using ButtonNames = std::vector<std::string_view>;

// Held button names of one XInput pad, in the order of the shared vocabulary
// (up, down, left, right, confirm, back, erase_back, space, shift, finish,
// previous-tab, next-tab).
ButtonNames xinput_buttons(const XInputState& state);

// Held button names of one DirectInput record, in the same order.
ButtonNames dinput_buttons(const DInputRecord& record);

// One backend's answer, or the combined one of mode "auto".
struct ControllerResult {
  std::string_view backend;
  bool connected = false;
  ButtonNames buttons;
};

struct ControllerState {
  ControllerResult result;
  // Mode "auto" only: the two full results.
  std::optional<ControllerResult> xinput;
  std::optional<ControllerResult> dinput;
};

// The four XInput user slots; an empty slot did not answer.
using XInputSlots = std::array<std::optional<XInputState>, 4>;

// Connected when any slot answered; the union of their buttons, sorted by
// bytes, without duplicates.
ControllerResult xinput_result(const XInputSlots& slots);

// Connected when a record was read; its buttons in vocabulary order.
ControllerResult dinput_result(const std::optional<DInputRecord>& record);

// Backend "native": connected when either is, the sorted union of both lists,
// and both results attached.
ControllerState combined_state(ControllerResult xinput, ControllerResult dinput);

// The controller state object as compact JSON, members in byte order.
std::string to_json(const ControllerState& state);

}  // namespace tessarin::controller
