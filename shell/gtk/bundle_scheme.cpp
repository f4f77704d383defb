// The bundle served to the web views under its own scheme.
#include "shell/gtk/backend.hpp"

#include <string>

#include "shell/app_state.hpp"
#include "shell/bundle/asset_protocol.hpp"
#include "shell/origin.hpp"

namespace shell {

// Registers this backend's handler for kAppScheme on its web context and marks the scheme secure
// and CORS-enabled. context_ must already exist, and init creates it before calling this.
void GtkBackend::serve_bundle() {
  // The backend is passed as user data with no destroy notify, so it must outlive every request
  // the context sends here.
  webkit_web_context_register_uri_scheme(context_, kAppScheme, &GtkBackend::on_bundle_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

void GtkBackend::on_bundle_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  // The answer comes from the application's assets, judged against this backend's own bundle
  // origin.
  AssetResponse a = answer_asset_request(b->app_->context->assets,
                                         webkit_uri_scheme_request_get_uri(request),
                                         backend_bundle_origin());
  // The body moves to the heap so GBytes can point at it without a copy. The free function deletes
  // it when the last reference drops, which can be after this function returns while the stream is
  // still read.
  auto* body = new std::string(std::move(a.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(a.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, a.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type goes in the headers as well: once headers are set, scripts see only them.
  soup_message_headers_append(headers, "Content-Type", a.content_type.c_str());
  // Both the allowed origin and the frame policy come from the asset answer, so every response
  // from the scheme carries them.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", a.allow_origin.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", a.frame_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These unrefs drop only this function's own references, after the response has been handed to
  // the request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Built from the scheme and host constants, with "://" between them. It is the origin passed to
// answer_asset_request above.
std::string backend_bundle_origin() {
  return std::string(kAppScheme) + "://" + kAppHost;
}

}  // namespace shell
