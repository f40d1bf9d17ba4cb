#pragma once

#include <cstddef>

namespace tessarin {

// The C allocator keeps the memory a process frees for its next requests and
// hands back to the system only what lies free at the very end of its heap.
// A start leaves free memory between what it keeps (in the web process the
// pictures the page decoded and the canvases it cut the background's textures
// from, among the textures themselves; in the helper the catalog's text and
// unresolved form): megabytes that a program waiting for hours holds for
// nothing.

// Free memory the allocator holds between blocks in use, in bytes (what
// give_back_free_memory could return, to the page).
std::size_t held_free_bytes();

// Returns the allocator's free memory to the system (whole pages of it; a
// later request faults them in anew) when it holds at least `at_least` bytes
// of it; true when it did. Cheap when it does nothing. Where the allocator
// cannot tell, nothing changes.
bool give_back_free_memory(std::size_t at_least);

}  // namespace tessarin
