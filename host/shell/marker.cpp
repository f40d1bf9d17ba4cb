#include "host/shell/marker.h"

#include <nlohmann/json.hpp>

#include "host/shell/marker_source.h"

namespace tessarin::shell {

namespace {

std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

}  // namespace

std::string marker_script(std::string_view post_function) {
  // marker.js is one function expression; it is called with the backend's
  // post function.
  return "(" + std::string(marker_source) + ")(" + std::string(post_function) + ");";
}

std::string event_script(std::string_view name, std::string_view payload_json) {
  // JSON text is a JavaScript expression, so the payload goes in as it is.
  return "window[" + js_string(marker_name) + "]?.deliver(" + js_string(name) + ", " +
         std::string(payload_json) + ");";
}

}  // namespace tessarin::shell
