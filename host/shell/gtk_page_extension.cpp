// The program's module inside the web process: it only sets the process up
// (the document needs no native code there).
#include <webkit/webkit-web-process-extension.h>

#include <string>
#include "core/free_memory.h"

#include "host/shell/gtk_engine_allocator.h"
#include "host/shell/startup_trace.h"
#include "host/shell/thread_priority.h"

namespace {

// The rasteriser starts its threads with the page's first GL context, and
// again for a context made anew; a look every two seconds finds them (a
// wake-up that costs nothing measurable, coalesced with the process's others).
constexpr guint rasteriser_look_seconds = 2;

// A look that still finds none of the rasteriser's threads after this many
// says so in the trace (with a GPU there are none).
constexpr int rasteriser_looks_reported = 5;

// Whether the rasteriser's threads are lowered: TESSARIN_NO_RASTERISER_NICE=1
// leaves them at the normal priority.
bool lower_rasteriser = true;

// Less free memory than this is left to the allocator.
constexpr std::size_t least_returned_bytes = 1 << 20;

// Each look lowers the rasteriser's threads that came since the last, and
// returns the memory that the page left free since: the decoded pictures and
// the canvases the background's textures were cut from, at the start and
// whenever the page loads again (some 3 MB). Trimming takes about 0.1 ms.
gboolean look_after_process(gpointer) {
  namespace shell = tessarin::shell;
  static int looks = 0;
  static bool lowered_any = false;
  if (lower_rasteriser) {
    const int lowered =
        shell::lower_thread_priority(shell::rasteriser_thread_prefix, shell::rasteriser_nice);
    ++looks;
    if (lowered > 0 && !lowered_any) {
      lowered_any = true;
      shell::trace::workaround("rasteriser-nice", "applied (" + std::to_string(lowered) + " " +
                                                      std::string(shell::rasteriser_thread_prefix) +
                                                      "* threads at nice " +
                                                      std::to_string(shell::rasteriser_nice) + ")");
    } else if (!lowered_any && looks == rasteriser_looks_reported) {
      shell::trace::workaround(
          "rasteriser-nice", "not needed (no " + std::string(shell::rasteriser_thread_prefix) +
                                 "* thread in " +
                                 std::to_string(looks * static_cast<int>(rasteriser_look_seconds)) +
                                 " s: a GPU draws, or the rasteriser renamed its threads)");
    }
  }
  tessarin::give_back_free_memory(least_returned_bytes);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension*) {
  // The web process inherits the program's environment, its TESSARIN_TRACE
  // and its switches with it, and writes to the same standard error.
  tessarin::shell::trace::begin("web process");
  tessarin::shell::gtk::pace_engine_allocator();
  lower_rasteriser = !tessarin::shell::trace::switched_off("rasteriser-nice");
  g_timeout_add_seconds(rasteriser_look_seconds, look_after_process, nullptr);
}
