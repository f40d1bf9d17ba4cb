#include <malloc.h>

#include "core/free_memory.h"

namespace tessarin {

std::size_t held_free_bytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  // All arenas' free chunks, less the free end of the main heap, which the
  // allocator trims by itself.
  const struct mallinfo2 info = ::mallinfo2();
  return info.fordblks > info.keepcost ? info.fordblks - info.keepcost : 0;
#else
  return 0;
#endif
}

bool give_back_free_memory(std::size_t at_least) {
#ifdef __GLIBC__
  if (held_free_bytes() < at_least) return false;
  ::malloc_trim(0);
  return true;
#else
  (void)at_least;
  return false;
#endif
}

}  // namespace tessarin
