#pragma once

#include <gtk/gtk.h>

namespace tessarin::shell::gtk {

// Without a GPU the toolkit draws each frame of the window with cairo, in
// full whatever changed: the page's picture copied out of the web view, a
// window-sized picture to draw it into, and a shared-memory segment that the
// X server reads that from. Each was handed back to the system after its
// frame and asked for anew by the next, so every page of it was faulted in
// again (some 2,400 faults a frame for an 1100 x 720 window) and the segment
// attached to the server anew, which waits for the server: on a virtual
// machine that cost more than the drawing itself, and the answer to a key
// waited for it.

// While the operator works in `window` (a key, a click, a scroll or a touch
// in the last ten seconds), a frame's memory is kept for the next one: the
// allocator keeps its window-sized pictures, and one of cairo's
// shared-memory segments, big enough for a frame, stays attached to the X
// server, so that each frame reuses it instead of attaching a new one. Some
// 9 MB for an 1100 x 720 window, held only then, so a window left waiting
// holds no more than before. Ten seconds after the last input the pictures
// go back to the system and the segment is detached. Call once, on the
// window thread, for the main window; only where the window is drawn with
// cairo. The start-up trace says, at the first input, whether the segment
// stayed attached (docs/platform-workarounds.md).
void keep_frame_pictures_while_working(GtkWindow* window);

// The operator acted in `window` by a way the window does not see itself (a
// game controller's press, which reaches the document only): its frames keep
// their memory as after a key. On the window thread; only where
// keep_frame_pictures_while_working was called for it.
void note_operator_input(GtkWindow* window);

}  // namespace tessarin::shell::gtk
