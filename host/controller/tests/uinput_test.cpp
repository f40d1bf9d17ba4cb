// A kernel input device made through uinput: a press on it reaches
// controller_state through SDL, the process's own worker and the mapping.
// Skipped where this process cannot make input devices.
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "host/controller/worker.h"

namespace tessarin::controller {
namespace {

using namespace std::chrono_literals;

class UinputDevice {
 public:
  explicit UinputDevice(int fd) : fd_(fd) {}
  ~UinputDevice() {
    if (created_) ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
  }
  UinputDevice(const UinputDevice&) = delete;
  UinputDevice& operator=(const UinputDevice&) = delete;

  // A plain joystick: X and Y, one hat and twelve buttons from the trigger on
  // (SDL numbers them in that order), with no game controller layout.
  std::string create() {
    bool ok = ioctl(fd_, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd_, UI_SET_EVBIT, EV_ABS) == 0;
    for (int key = BTN_TRIGGER; key <= BTN_BASE6; ++key) {
      ok = ok && ioctl(fd_, UI_SET_KEYBIT, key) == 0;
    }
    const auto axis = [&](int code, int low, int high) {
      uinput_abs_setup setup{};
      setup.code = static_cast<__u16>(code);
      setup.absinfo.minimum = low;
      setup.absinfo.maximum = high;
      return ioctl(fd_, UI_SET_ABSBIT, code) == 0 && ioctl(fd_, UI_ABS_SETUP, &setup) == 0;
    };
    ok = ok && axis(ABS_X, -32768, 32767) && axis(ABS_Y, -32768, 32767) && axis(ABS_HAT0X, -1, 1) &&
         axis(ABS_HAT0Y, -1, 1);
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1209;  // the open test vendor and product
    setup.id.product = 0x0001;
    setup.id.version = 1;
    std::strncpy(setup.name, "tessarin test joystick", UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd_, UI_DEV_SETUP, &setup) == 0 && ioctl(fd_, UI_DEV_CREATE) == 0;
    if (!ok) return std::string("uinput refused the device: ") + std::strerror(errno);
    created_ = true;
    return {};
  }

  // The device's node under /dev/input, once the system made one.
  std::filesystem::path event_node() const {
    char sysname[64] = {};
    if (ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) return {};
    std::error_code error;
    const std::filesystem::path sys = std::filesystem::path("/sys/devices/virtual/input") / sysname;
    for (const auto& entry : std::filesystem::directory_iterator(sys, error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("event")) {
        const std::filesystem::path node = std::filesystem::path("/dev/input") / name;
        if (access(node.c_str(), R_OK) == 0) return node;
      }
    }
    return {};
  }

  void emit(int type, int code, int value) {
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    ASSERT_EQ(write(fd_, &event, sizeof event), static_cast<ssize_t>(sizeof event));
  }
  void sync() { emit(EV_SYN, SYN_REPORT, 0); }

 private:
  int fd_;
  bool created_ = false;
};

// Asks until the answer is `expected` or the time is up (a device search
// runs at most every 2 s); the last answer otherwise.
std::string answer_within(std::string_view mode, const std::string& expected,
                          std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    auto state = controller_state(mode);
    last = state ? *state : "error: " + state.error();
    if (last == expected) break;
    std::this_thread::sleep_for(35ms);
  }
  return last;
}

TEST(ControllerUinput, APressOnAKernelJoystickReachesControllerState) {
  const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    GTEST_SKIP() << "/dev/uinput cannot be opened (" << std::strerror(errno)
                 << "): this machine lets no process make input devices";
  }
  UinputDevice device(fd);
  const std::string refused = device.create();
  if (!refused.empty()) GTEST_SKIP() << refused;
  const auto appear_by = std::chrono::steady_clock::now() + 5s;
  while (device.event_node().empty() && std::chrono::steady_clock::now() < appear_by) {
    std::this_thread::sleep_for(50ms);
  }
  if (device.event_node().empty()) {
    GTEST_SKIP() << "the uinput device got no readable node under /dev/input";
  }

  device.emit(EV_KEY, BTN_THUMB, 1);  // button 1
  device.emit(EV_ABS, ABS_HAT0X, 1);  // hat right, 9000
  device.sync();
  EXPECT_EQ(
      answer_within("dinput",
                    R"({"backend":"dinput","buttons":["right","confirm"],"connected":true})", 8s),
      R"({"backend":"dinput","buttons":["right","confirm"],"connected":true})");

  device.emit(EV_KEY, BTN_THUMB, 0);
  device.emit(EV_ABS, ABS_HAT0X, 0);
  device.emit(EV_ABS, ABS_Y, -20000);  // Y grows downwards
  device.sync();
  const std::string up = R"({"backend":"dinput","buttons":["up"],"connected":true})";
  EXPECT_EQ(answer_within("dinput", up, 3s), up);
}

}  // namespace
}  // namespace tessarin::controller
