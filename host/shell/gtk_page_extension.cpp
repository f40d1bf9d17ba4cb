// The program's module inside the web process: it only sets the process up
// (the document needs no native code there).
#include <webkit/webkit-web-process-extension.h>

#include "host/shell/gtk_engine_allocator.h"

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension*) {
  tessarin::shell::gtk::pace_engine_allocator();
}
