#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::shell::trace {

// The start-up trace: off unless TESSARIN_TRACE is set (and not "0"). Each
// phase goes to standard error once, with the milliseconds since exec:
//   tessarin-trace window shown +412 ms
// The document prints its own phases the same way through the console.

// Takes the time of exec; called first thing in main(). The program's module
// in the web process calls it as it is loaded, with `process` ("web process")
// starting each of that process's lines.
void begin(std::string_view process = {});

bool enabled();

// Milliseconds since 1970 at exec, for the document's side of the trace.
std::int64_t start_ms();

// Prints a phase the first time it is named; nothing when the trace is off.
void mark(std::string_view phase);

// Whether the operator switched a platform workaround off: TESSARIN_NO_<NAME>
// set (and not "0"), NAME being `name` in capitals with '-' as '_'. A
// workaround switched off says so in the trace.
bool switched_off(std::string_view name);

// Reports once in the trace whether a platform workaround took effect, as
//   tessarin-trace workaround <name>: <outcome> +412 ms
// where the outcome starts with "applied", "not needed", "switched off" or
// "missed" (docs/platform-workarounds.md lists them all).
void workaround(std::string_view name, std::string_view outcome);

// The line that a page's own trace message becomes on standard error: only
// the program's own pages trace (`page_uri` on `origin`, "scheme://host"),
// and control characters are written as \xNN so that no page can move the
// terminal or forge a line of its own.
std::optional<std::string> page_line(std::string_view origin, std::string_view page_uri,
                                     std::string_view text);

}  // namespace tessarin::shell::trace
