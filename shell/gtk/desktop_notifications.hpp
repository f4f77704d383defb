#pragma once
// Shows the web view's notifications through the desktop's notification service.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <map>

namespace shell {

// The web view's own delivery gives the service 20 ms to answer its first call and, when that
// is missed (a busy machine, a service started on demand), shows nothing for the rest of the run.
// Here every call gets the bus's usual time.
class DesktopNotifications {
 public:
  DesktopNotifications() = default;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;
  ~DesktopNotifications();

  // Sends the notification to the service; false when there is no session bus.
  bool show(WebKitNotification* notification);

 private:
  struct Pending;
  bool connect();
  void close_on_service(guint32 id);
  static void on_notified(GObject* source, GAsyncResult* result, gpointer data);
  static void on_closed_early(WebKitNotification*, gpointer pending);
  static void on_page_closed(WebKitNotification* notification, gpointer self);
  static void on_service_closed(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant* params, gpointer self);

  GDBusConnection* bus_ = nullptr;
  guint closed_signal_ = 0;
  std::map<guint32, WebKitNotification*> shown_;  // by the service's id, each holding a reference
};

}  // namespace shell
