#pragma once

#include <string>
#include <string_view>

namespace tessarin::shell {

// The marker object the document finds in its global scope; marker.js uses
// the same name.
inline constexpr std::string_view marker_name = "tessarinHost";

// The script that defines the marker at document start (marker.js). The
// backend supplies `post_function`, a JavaScript expression evaluated once at
// document start whose value is a function: it takes one call, an object with
// the command `name` and its `args` as JSON text, and returns a Promise of the
// command's value, rejected with the error.
std::string marker_script(std::string_view post_function);

// The script that hands one host event to the document's listeners.
// `payload_json` must be one valid JSON value.
std::string event_script(std::string_view name, std::string_view payload_json);

}  // namespace tessarin::shell
