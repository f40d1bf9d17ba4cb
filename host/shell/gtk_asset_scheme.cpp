#include <string>
#include <variant>

#include "host/shell/gtk_shell.h"

namespace tessarin::shell::gtk {

namespace {

// The body as a stream without a copy of static bytes; a copy that the
// response owns is freed with the stream.
GInputStream* body_stream(host::AssetResponse& response) {
  if (auto* bytes = std::get_if<std::string_view>(&response.body)) {
    return g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()),
                                               nullptr);
  }
  // The stream's own destroy function would get the data pointer, not the
  // string that holds it; GBytes carries the owner separately.
  auto* owned = new std::string(std::move(std::get<std::string>(response.body)));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer owner) { delete static_cast<std::string*>(owner); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void serve(WebKitURISchemeRequest* request, gpointer origin_pointer) {
  const auto& origin = *static_cast<const host::AssetOrigin*>(origin_pointer);
  host::AssetResponse answer = origin.serve(webkit_uri_scheme_request_get_uri(request));
  const auto length = static_cast<gint64>(answer.body_view().size());

  GInputStream* stream = body_stream(answer);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const host::AssetOrigin& origin) {
  const std::string& scheme = origin.scheme();
  // Secure, so the document gets secure-context features (crypto.randomUUID);
  // CORS-enabled, so module scripts and fetch work on it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<host::AssetOrigin*>(&origin), nullptr);
}

}  // namespace tessarin::shell::gtk
