/* The baseline of the idle and start-up benchmark: a bare GTK4 + WebKitGTK
 * window whose page creates a WebGL context and sets its title. */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

/* Activation loads this page into a web view; its script sets the document title only after asking
   for the WebGL context, and the notify signal copies that title to the window, where it can be
   seen from outside the process. */
static const char page[] =
    "<!doctype html><canvas id=c width=1280 height=720></canvas><script>"
    "document.getElementById('c').getContext('webgl');document.title='bare ready';</script>";

static void on_title(WebKitWebView *view, GParamSpec *property, gpointer window) {
  (void)property;
  const char *title = webkit_web_view_get_title(view);
  /* A NULL or empty title is skipped, so the window title changes only once the page has a real
     one. */
  if (title != NULL && *title != '\0') gtk_window_set_title(GTK_WINDOW(window), title);
}

static void on_activate(GtkApplication *app, gpointer unused) {
  (void)unused;
  GtkWidget *window = gtk_application_window_new(app);
  GtkWidget *view = webkit_web_view_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  gtk_window_set_child(GTK_WINDOW(window), view);
  /* Connected before the load begins, so the title change cannot be missed. */
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  /* Non-unique, so each launch opens its own window instead of activating an instance already
     running. */
  GtkApplication *app = gtk_application_new("org.tessarin.bench.bare", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  return g_application_run(G_APPLICATION(app), argc, argv);
}
