#include "host/shell/gtk_engine_allocator.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "host/shell/startup_trace.h"

namespace tessarin::shell::gtk {

namespace {

// How often the allocator's scavenger thread wakes while memory waits to be
// returned; the engine's own default is 100 ms.
constexpr double scavenge_period_ms = 500;

constexpr const char* period_symbol = "pas_scavenger_period_in_milliseconds";

}  // namespace

void pace_engine_allocator() {
  if (trace::switched_off("engine-allocator-pace")) return;
  // A setting of the engine's allocator, looked up by name: engines that
  // do not export it keep their own pace.
  void* period = ::dlsym(RTLD_DEFAULT, period_symbol);
  if (period == nullptr) {
    trace::workaround("engine-allocator-pace",
                      std::string("missed (the engine exports no ") + period_symbol + ")");
    return;
  }
  // What it held before tells whether it is still the period in ms, as a
  // double: the engine's default is 100.
  const double before = *static_cast<double*>(period);
  *static_cast<double*>(period) = scavenge_period_ms;
  if (trace::enabled()) {
    char outcome[96];
    std::snprintf(outcome, sizeof outcome, "applied (%g ms, was %g ms)", scavenge_period_ms,
                  before);
    trace::workaround("engine-allocator-pace", outcome);
  }
}

}  // namespace tessarin::shell::gtk
