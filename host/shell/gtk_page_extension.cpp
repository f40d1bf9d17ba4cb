// The program's module inside the web process: it only sets the process up
// (the document needs no native code there).
#include <webkit/webkit-web-process-extension.h>

#include "core/free_memory.h"
#include "host/shell/gtk_engine_allocator.h"
#include "host/shell/thread_priority.h"

namespace {

// The rasteriser starts its threads with the page's first GL context, and
// again for a context made anew; a look every two seconds finds them (a
// wake-up that costs nothing measurable, coalesced with the process's others).
constexpr guint rasteriser_look_seconds = 2;

// Less free memory than this is left to the allocator.
constexpr std::size_t least_returned_bytes = 1 << 20;

// Each look lowers the rasteriser's threads that came since the last, and
// returns the memory that the page left free since: the decoded pictures and
// the canvases the background's textures were cut from, at the start and
// whenever the page loads again (some 3 MB). Trimming takes about 0.1 ms.
gboolean look_after_process(gpointer) {
  tessarin::shell::lower_thread_priority(tessarin::shell::rasteriser_thread_prefix,
                                         tessarin::shell::rasteriser_nice);
  tessarin::give_back_free_memory(least_returned_bytes);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension*) {
  tessarin::shell::gtk::pace_engine_allocator();
  g_timeout_add_seconds(rasteriser_look_seconds, look_after_process, nullptr);
}
