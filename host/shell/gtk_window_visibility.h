#pragma once

// Whether the main window can be seen, from the toolkit's and the window
// system's state; only gtk_*.cpp include this.

#include <gtk/gtk.h>

#include <functional>

namespace tessarin::shell::gtk {

// A window can be seen while it is mapped, not minimised and (where the
// window system says so) not wholly covered by other windows. Tells
// `changed` on the window thread whenever that changes; the window starts
// out counted as visible.
class WindowVisibility {
 public:
  WindowVisibility(GtkWindow* window, std::function<void(bool)> changed);
  ~WindowVisibility();
  WindowVisibility(const WindowVisibility&) = delete;
  WindowVisibility& operator=(const WindowVisibility&) = delete;

  bool visible() const;

 private:
  static void on_map(GtkWidget* widget, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  static void on_state(GObject* surface, GParamSpec* property, gpointer self);
  static gboolean on_xevent(GObject* display, gpointer event, gpointer self);
  void update();

  GtkWidget* window_;
  std::function<void(bool)> changed_;
  GdkSurface* surface_ = nullptr;
  GdkDisplay* display_ = nullptr;
  unsigned long xid_ = 0;
  gulong map_handler_ = 0;
  gulong unmap_handler_ = 0;
  gulong realize_handler_ = 0;
  gulong state_handler_ = 0;
  gulong xevent_handler_ = 0;
  bool mapped_ = true;
  bool minimised_ = false;
  bool covered_ = false;
  bool told_ = true;
};

}  // namespace tessarin::shell::gtk
