// The pages' notifications: who may show them, and where they are shown.
#include "shell/gtk/backend.hpp"

namespace shell {

// Notifications are granted to the shell's own pages and refused to every other origin;
// every other kind of request gets the web view's default answer.
gboolean GtkBackend::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                           gpointer data) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  auto* rec = static_cast<WindowRec*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && is_own_page(uri)) {
    rec->owner->grants_->grant(uri);
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// A shown notification goes to the desktop's notification service; without a session bus the
// web view's own delivery is left to try.
gboolean GtkBackend::on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                          gpointer data) {
  return static_cast<WindowRec*>(data)->owner->notifications_.show(notification);
}

void GtkBackend::on_initialize_notifications(WebKitWebContext* context, gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  GList* allowed = nullptr;
  for (const auto& origin : b->grants_->origins())
    allowed = g_list_append(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace shell
