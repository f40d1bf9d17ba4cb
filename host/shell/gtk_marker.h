#pragma once

// The GTK backend's side of the marker script: the WebKit script message
// handler that carries the document's calls, and the post function built on
// it. Plain strings, so the portable tests can check them without WebKit.

#include <string>
#include <string_view>

namespace tessarin::shell::gtk {

inline constexpr std::string_view message_handler_name = "tessarin";

// The handler is looked up once, at document start, and each call posted to it
// with a reply.
inline std::string webkit_post_function() {
  return "((handler) => (message) => handler.postMessage(message))(window.webkit.messageHandlers." +
         std::string(message_handler_name) + ")";
}

}  // namespace tessarin::shell::gtk
