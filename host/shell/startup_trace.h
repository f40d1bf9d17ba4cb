#pragma once

#include <cstdint>
#include <string_view>

namespace tessarin::shell::trace {

// The start-up trace: off unless TESSARIN_TRACE is set (and not "0"). Each
// phase goes to standard error once, with the milliseconds since exec:
//   tessarin-trace window shown +412 ms
// The document prints its own phases the same way through the console.

// Takes the time of exec; called first thing in main().
void begin();

bool enabled();

// Milliseconds since 1970 at exec, for the document's side of the trace.
std::int64_t start_ms();

// Prints a phase the first time it is named; nothing when the trace is off.
void mark(std::string_view phase);

}  // namespace tessarin::shell::trace
