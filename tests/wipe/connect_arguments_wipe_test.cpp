// No heap block that held the password of `connect` is released with the
// password still in it. This binary's own operator delete scans every block
// released while a dispatch is watched.

#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "host/commands.h"
#include "host/shell/tests/recording_sink.h"

namespace {

// The password as it reaches memory once unescaped; no other code has it.
constexpr char needle[] = "Qv7-unguessable-pass-2Zk";

std::atomic<bool> watching{false};
std::atomic<int> unwiped{0};  // released blocks that still held the needle

void note_release(void* block, std::size_t size) noexcept {
  if (block == nullptr || !watching.load()) return;
  if (size == 0) size = malloc_usable_size(block);
  if (memmem(block, size, needle, sizeof needle - 1) != nullptr) unwiped.fetch_add(1);
}

}  // namespace

// Replacements for the whole family, so that allocation and release match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
  note_release(block, 0);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }
#pragma GCC diagnostic pop

namespace tessarin::host {
namespace {

class NoEvents final : public HostEvents {
 public:
  void emit(std::string_view, std::string) override {}
  bool run_script(std::string_view, std::string) override { return false; }
};

TEST(ConnectArgumentsWipe, NoReleasedBlockHoldsThePassword) {
  struct Case {
    const char* name;
    std::string endpoint_rest;  // the members after the password
    std::string password;       // as written in the JSON text
    const char* error;
  };
  const std::string members = R"(,"username":"tessarin-test","fingerprint":"SHA256:x")";
  const Case cases[] = {
      // Port 0 is refused by the body on the pool, before any network traffic.
      {"the body runs", members + R"(,"key_path":"","port":0})", needle,
       "Invalid SSH address"},
      {"written with escapes", members + R"(,"key_path":"","port":0})",
       R"(\u0051v7-unguessable-pass\u002d2Zk)", "Invalid SSH address"},
      {"a member is missing", members + R"(,"port":0})", needle,
       "connect: argument endpoint: [json.exception.out_of_range.403] key 'key_path' not found"},
      {"a member has the wrong type", members + R"(,"key_path":7,"port":0})", needle,
       "connect: argument endpoint: [json.exception.type_error.302] type must be string, but is "
       "number"},
  };
  SharedState state = make_shared_state();
  CommandTable table(state, std::make_shared<NoEvents>());
  auto deliveries = std::make_shared<shell::testing::Deliveries>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = R"({"endpoint":{"host":"127.0.0.1","password":")" + c.password + "\"" +
                       c.endpoint_rest + R"(,"padding":")" + std::string(200, 'p') + "\"}";
    const std::size_t before = deliveries->size();
    unwiped.store(0);
    watching.store(true);
    table.dispatch("connect", std::move(args), shell::testing::recording_reply(deliveries));
    ASSERT_TRUE(deliveries->wait_for(before + 1));
    watching.store(false);
    EXPECT_EQ(deliveries->at(before).error, c.error);
    EXPECT_EQ(unwiped.load(), 0);
  }
}

}  // namespace
}  // namespace tessarin::host
