#include "host/shell/gtk_engine_allocator.h"

#include <dlfcn.h>

namespace tessarin::shell::gtk {

namespace {

// How often the allocator's scavenger thread wakes while memory waits to be
// returned; the engine's own default is 100 ms.
constexpr double scavenge_period_ms = 500;

}  // namespace

void pace_engine_allocator() {
  // A setting of the engine's allocator, looked up by name: engines that
  // do not export it keep their own pace.
  void* period = ::dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds");
  if (period != nullptr) *static_cast<double*>(period) = scavenge_period_ms;
}

}  // namespace tessarin::shell::gtk
