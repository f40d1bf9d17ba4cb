#pragma once

#include <string_view>

namespace tessarin::shell {

// The software rasteriser (Mesa's llvmpipe, on a machine without a GPU)
// fills the backdrop's frames on threads of its own in the web process, as
// many as there are cores. At the normal priority they take every core for
// the tens of milliseconds a frame lasts, and a key pressed meanwhile waits
// for them in each process it passes through: the window's, the helper's
// and the page's. At a lower priority they draw the same frames in the time
// the rest leaves them, and the answer to input comes first. The page module
// does it unless TESSARIN_NO_RASTERISER_NICE=1 (docs/platform-workarounds.md).
inline constexpr std::string_view rasteriser_thread_prefix = "llvmpipe-";
inline constexpr int rasteriser_nice = 10;

// Gives `nice` to each thread of this process whose name starts with `prefix`
// and that still runs at the normal priority (nice 0); returns how many it
// changed. Threads already changed, by this or by anyone, are left alone.
// Where the system has no per-thread priorities, nothing changes.
int lower_thread_priority(std::string_view prefix, int nice);

}  // namespace tessarin::shell
