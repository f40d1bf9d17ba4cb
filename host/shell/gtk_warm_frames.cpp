#include "host/shell/gtk_warm_frames.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "host/shell/startup_trace.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace tessarin::shell::gtk {

namespace {

// While working, free memory at the heap's end is handed back only beyond
// this much, so a frame's pictures are there for the next frame.
constexpr int working_keep_limit = 128 << 20;

// The allocator's own least end of heap kept.
constexpr int allocator_keep_limit = 128 << 10;

// How long after the last input the pictures are still kept.
constexpr guint working_seconds = 10;

struct FrameMemory {
  bool holding = false;
  int frame_bytes = 0;  // of the window as the last input found it
  gint64 last_input_us = 0;
};

FrameMemory& frame_memory() {
  static FrameMemory memory;
  return memory;
}

// The size of the System V shared-memory segment attached at `address`, from
// this process's memory map; 0 where no such segment holds it.
unsigned long shared_segment_at(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/SYSV") == std::string::npos) continue;
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    range >> std::hex >> start >> dash >> end;
    if (range && start <= at && at < end) return end - start;
  }
  return 0;
}

#ifdef GDK_WINDOWING_X11
// Held while the operator works, as the frame's pictures are.
cairo_surface_t* segment_root = nullptr;
cairo_surface_t* segment_keeper = nullptr;
#endif

void make_frame_segment([[maybe_unused]] GtkWidget* window, [[maybe_unused]] int width,
                        [[maybe_unused]] int height) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(window);
  if (!GDK_IS_X11_DISPLAY(display)) {
    trace::workaround("warm-frames", "not needed (the display is not X11's)");
    return;
  }
  if (segment_keeper != nullptr || width <= 0 || height <= 0) return;
  // cairo keeps its shared memory in pools, one segment each, and ends a pool
  // (detaching it from the server) as soon as nothing in it is in use; a pool
  // is made for the first picture it serves, sized for pictures up to about
  // twice as big. A frame-sized picture makes a pool fit for frames, and a
  // small picture kept in it keeps the pool: every later frame takes its
  // memory from there. Only cairo's public calls are used; a cairo that pools
  // otherwise just keeps a small picture.
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const int screen = DefaultScreen(xdisplay);
  segment_root = cairo_xlib_surface_create(xdisplay, RootWindow(xdisplay, screen),
                                           DefaultVisual(xdisplay, screen), 1, 1);
  cairo_surface_t* frame =
      cairo_surface_create_similar_image(segment_root, CAIRO_FORMAT_RGB24, width, height);
  segment_keeper = cairo_surface_create_similar_image(segment_root, CAIRO_FORMAT_RGB24, 64, 64);
  cairo_surface_destroy(frame);
  if (trace::enabled()) {
    // The small picture keeps a pool fit for frames only if it lies in a
    // shared-memory segment big enough for a frame.
    const unsigned long segment = shared_segment_at(cairo_image_surface_get_data(segment_keeper));
    const unsigned long frame_bytes =
        4UL * static_cast<unsigned>(width) * static_cast<unsigned>(height);
    trace::workaround("warm-frames", std::string(segment >= frame_bytes ? "applied" : "missed") +
                                         " (" + std::to_string(width) + "x" +
                                         std::to_string(height) +
                                         " frame, the kept picture's shared-memory segment " +
                                         std::to_string(segment >> 10) + " KiB)");
  }
#endif
}

// The pool ends with the last picture in it: the segment is detached and
// its memory is the system's again.
void end_frame_segment() {
#ifdef GDK_WINDOWING_X11
  if (segment_keeper == nullptr) return;
  cairo_surface_destroy(segment_keeper);
  cairo_surface_destroy(segment_root);
  segment_keeper = nullptr;
  segment_root = nullptr;
#endif
}

gboolean check_still_working(gpointer) {
  auto& memory = frame_memory();
  const gint64 idle_us = g_get_monotonic_time() - memory.last_input_us;
  if (idle_us < static_cast<gint64>(working_seconds) * G_USEC_PER_SEC) return G_SOURCE_CONTINUE;
  // What the allocator chooses by itself once frame-sized blocks came and
  // went (any setting made here ends its own choosing): the end of its heap
  // keeps up to two of them.
  ::mallopt(M_TRIM_THRESHOLD, std::max(2 * memory.frame_bytes, allocator_keep_limit));
  ::malloc_trim(0);
  end_frame_segment();
  memory.holding = false;
  return G_SOURCE_REMOVE;
}

void operator_worked(GtkWidget* window) {
  auto& memory = frame_memory();
  memory.last_input_us = g_get_monotonic_time();
  const int scale = gtk_widget_get_scale_factor(window);
  const int width = gtk_widget_get_width(window) * scale;
  const int height = gtk_widget_get_height(window) * scale;
  memory.frame_bytes = width * height * 4;
  if (memory.holding) return;
  memory.holding = true;
  if (::mallopt(M_TRIM_THRESHOLD, working_keep_limit) == 0) {
    trace::workaround("warm-frames", "missed (the allocator refused M_TRIM_THRESHOLD)");
  }
  // Made once the input has gone on to the page (the segment waits for the X
  // server), before the frame that answers it is drawn.
  struct Segment {
    GtkWidget* window;
    int width, height;
  };
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) {
        const auto* segment = static_cast<const Segment*>(data);
        if (frame_memory().holding)
          make_frame_segment(segment->window, segment->width, segment->height);
        return G_SOURCE_REMOVE;
      },
      new Segment{GTK_WIDGET(g_object_ref(window)), width, height},
      [](gpointer data) {
        auto* segment = static_cast<Segment*>(data);
        g_object_unref(segment->window);
        delete segment;
      });
  g_timeout_add_seconds(1, check_still_working, nullptr);
}

gboolean on_input(GtkEventControllerLegacy* input, GdkEvent* event, gpointer) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
      operator_worked(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(input)));
      break;
    default:
      break;
  }
  return FALSE;  // the event goes on to the page as before
}

}  // namespace

void keep_frame_pictures_while_working(GtkWindow* window) {
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(on_input), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), input);
}

void note_operator_input(GtkWindow* window) {
  operator_worked(GTK_WIDGET(window));
}

}  // namespace tessarin::shell::gtk
