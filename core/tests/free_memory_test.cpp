#include "core/free_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace tessarin {
namespace {

// Resident memory of this process, in bytes.
long long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0;
  long long resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

struct FreeDeleter {
  void operator()(char* block) const noexcept { std::free(block); }
};
using Block = std::unique_ptr<char, FreeDeleter>;

Block filled(std::size_t bytes) {
  Block block(static_cast<char*>(std::malloc(bytes)));
  std::memset(block.get(), 1, bytes);
  return block;
}

TEST(FreeMemory, MemoryFreedAmongBlocksInUseGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
  // Pictures of a start, each with something kept after it: freed, they are
  // holes in the heap that the allocator keeps, not its free end.
  constexpr std::size_t picture = 64 << 10;  // below the size the allocator maps apart
  constexpr int pictures = 96;
  std::vector<Block> kept;
  std::vector<Block> freed;
  for (int i = 0; i < pictures; ++i) {
    freed.push_back(filled(picture));
    kept.push_back(filled(64));
  }
  const std::size_t held_before = held_free_bytes();
  freed.clear();
  const std::size_t held = held_free_bytes();
  ASSERT_GE(held, held_before + pictures * picture) << "the holes are the allocator's to keep";

  EXPECT_FALSE(give_back_free_memory(held + (1 << 20))) << "less than asked for: left alone";
  const long long before = resident_bytes();
  EXPECT_TRUE(give_back_free_memory(1 << 20));
  const long long after = resident_bytes();
  EXPECT_LE(after, before - static_cast<long long>(pictures * picture) * 3 / 4)
      << "the holes' pages are the system's again";

  // The memory is still the allocator's to hand out: a new picture fits a hole.
  Block again = filled(picture);
  EXPECT_NE(again, nullptr);
}

}  // namespace
}  // namespace tessarin
