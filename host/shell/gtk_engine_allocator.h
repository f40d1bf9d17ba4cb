#pragma once

namespace tessarin::shell::gtk {

// The web engine's allocator hands freed memory back to the system from a
// thread of its own that wakes ten times a second for as long as anything
// allocates, and the document allocates on every poll: a window left waiting
// for hours pays for those wake-ups in both of its processes. Twice a second
// returns the same memory, a little later (a slower pace keeps more of it
// held in the web process). Called once in each process, as the shell is
// created and as the page's module is loaded; an engine built without that
// allocator is left as it is. TESSARIN_NO_ENGINE_ALLOCATOR_PACE=1 leaves
// the engine's pace; the start-up trace says which it was
// (docs/platform-workarounds.md).
void pace_engine_allocator();

}  // namespace tessarin::shell::gtk
