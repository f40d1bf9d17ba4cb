// Memory running out while a request is encoded is that request's error
// text; the link lock stays good and the next request is answered. This
// binary's own array allocation can be told to fail once on a thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "core/json_tree.h"
#include "link/link.h"
#include "link/tests/ssh_stand_in.h"

namespace {
thread_local bool fail_next_array = false;
}  // namespace

// The request line is an array of bytes: its first allocation fails when
// armed. The family is replaced whole, so that allocation and release match.
void* operator new[](std::size_t size) {
  if (fail_next_array) {
    fail_next_array = false;
    throw std::bad_alloc();
  }
  if (void* at = std::malloc(size == 0 ? 1 : size)) return at;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete[](void* at) noexcept {
  std::free(at);
}
void operator delete[](void* at, const std::nothrow_t&) noexcept {
  std::free(at);
}
void operator delete[](void* at, std::size_t) noexcept {
  std::free(at);
}

namespace tessarin::link {
namespace {

TEST(EncodeAllocation, AFailedAllocationIsAnErrorTextAndTheLinkWorksOn) {
  testing::SshStandIn ssh;
  auto slot = make_link_slot();
  auto snapshot = commands::auto_connect(*slot);
  ASSERT_TRUE(snapshot) << snapshot.error();

  auto read = json::Tree::read(R"({"op":"session","event":{"action":"insert","text":"a"}})",
                               max_json_depth);
  ASSERT_TRUE(read.tree);
  struct Case {
    const char* name;
    Result<JsonText> (*send)(LinkSlot& slot, const json::Tree& tree);
  };
  const Case cases[] = {
      {"a request of the host's own",
       [](LinkSlot& s, const json::Tree&) {
         return commands::request(s, {{"op", "session"}});
       }},
      {"a request the document sent",
       [](LinkSlot& s, const json::Tree& tree) { return commands::request(s, tree.root()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fail_next_array = true;
    auto failed = c.send(*slot, *read.tree);
    fail_next_array = false;
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Not enough memory for the control request");
    auto next = c.send(*slot, *read.tree);
    ASSERT_TRUE(next) << next.error();
    EXPECT_NE(next->text().find(R"("op":"session")"), std::string_view::npos) << next->text();
  }
  EXPECT_FALSE(slot->failed());
}

}  // namespace
}  // namespace tessarin::link
