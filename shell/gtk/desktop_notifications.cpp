/*
 * Shows page notifications through the desktop's notification service on the session bus and keeps
 * closes on both sides in step. show() connects on first use, sends Notify asynchronously and
 * parks the notification in a Pending until the reply carries the service's id. on_notified then
 * files it in shown_ under that id, or closes it on the service if the page closed it first.
 * Later, a page close (on_page_closed) closes the id on the service, and the service's
 * NotificationClosed (on_service_closed) closes the page's notification; each erases the entry and
 * drops its reference.
 */
#include "shell/gtk/desktop_notifications.hpp"

namespace shell {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

// A call on its way: the page may close the notification before the service has named it.
struct DesktopNotifications::Pending {
  DesktopNotifications* owner;
  // A reference of its own, which on_notified hands to shown_ or drops.
  WebKitNotification* notification;
  // Set by on_closed_early and read once the id has arrived.
  bool closed = false;
};

DesktopNotifications::~DesktopNotifications() {
  for (auto& [id, n] : shown_) {
    // Removes on_page_closed, which was connected with this object as its data, before the map's
    // references go.
    g_signal_handlers_disconnect_by_data(n, this);
    g_object_unref(n);
  }
  if (bus_) {
    g_dbus_connection_signal_unsubscribe(bus_, closed_signal_);
    g_object_unref(bus_);
  }
}

bool DesktopNotifications::connect() {
  // Connects only once; after a failure bus_ stays null, so the next show() tries again.
  if (bus_) return true;
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus_) {
    g_warning("no session bus for notifications: %s", error->message);
    g_error_free(error);
    return false;
  }
  // Every NotificationClosed from the service's name on its path arrives here, other clients' ids
  // included.
  closed_signal_ = g_dbus_connection_signal_subscribe(
      bus_, kName, kName, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &DesktopNotifications::on_service_closed, this, nullptr);
  return true;
}

bool DesktopNotifications::show(WebKitNotification* notification) {
  if (!connect()) return false;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // Notify's arguments: application name, 0 for a new notification, no icon, summary, body, no
  // actions, no hints, and -1 for the service's default expiry.
  GVariant* params = g_variant_new("(susss@asa{sv}i)", g_get_application_name(), 0u, "",
                                   title ? title : "", body ? body : "",
                                   g_variant_new_strv(nullptr, 0), &hints, -1);
  auto* pending = new Pending{this, WEBKIT_NOTIFICATION(g_object_ref(notification))};
  g_signal_connect(notification, "closed", G_CALLBACK(&DesktopNotifications::on_closed_early),
                   pending);
  g_dbus_connection_call(bus_, kName, kPath, kName, "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &DesktopNotifications::on_notified,
                         pending);
  return true;
}

void DesktopNotifications::on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  // From here a page close goes to on_page_closed, or has already been recorded in p->closed.
  g_signal_handlers_disconnect_by_data(p->notification, p);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_warning("the notification service refused a notification: %s", error->message);
    g_error_free(error);
    g_object_unref(p->notification);
  } else {
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // The page closed it before the id came, so the service closes it at once and it is never
    // kept.
    if (p->closed) {
      p->owner->close_on_service(id);
      g_object_unref(p->notification);
    } else {
      p->owner->shown_[id] = p->notification;
      g_signal_connect(p->notification, "closed",
                       G_CALLBACK(&DesktopNotifications::on_page_closed), p->owner);
    }
  }
  delete p;
}

// Closed by the page while the call is on its way: closed on the service once it has an id.
void DesktopNotifications::on_closed_early(WebKitNotification*, gpointer pending) {
  static_cast<Pending*>(pending)->closed = true;
}

// Closed by the page once shown.
void DesktopNotifications::on_page_closed(WebKitNotification* notification, gpointer self) {
  auto* owner = static_cast<DesktopNotifications*>(self);
  // shown_ is keyed by id, so this is a linear search; it returns right after erase, which
  // invalidates the iterator.
  for (auto it = owner->shown_.begin(); it != owner->shown_.end(); ++it) {
    if (it->second != notification) continue;
    guint32 id = it->first;
    owner->shown_.erase(it);
    g_signal_handlers_disconnect_by_data(notification, owner);
    owner->close_on_service(id);
    g_object_unref(notification);
    return;
  }
}

void DesktopNotifications::close_on_service(guint32 id) {
  // With no reply type and no callback, the request goes out and its answer is ignored.
  g_dbus_connection_call(bus_, kName, kPath, kName, "CloseNotification", g_variant_new("(u)", id),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Closed on the desktop: the page's notification ends too.
void DesktopNotifications::on_service_closed(GDBusConnection*, const char*, const char*,
                                             const char*, const char*, GVariant* params,
                                             gpointer self) {
  auto* owner = static_cast<DesktopNotifications*>(self);
  guint32 id = 0, reason = 0;
  g_variant_get(params, "(uu)", &id, &reason);
  auto it = owner->shown_.find(id);
  // Ids not in shown_, such as other applications' notifications or ones the page already closed,
  // are ignored.
  if (it == owner->shown_.end()) return;
  WebKitNotification* n = it->second;
  owner->shown_.erase(it);
  // Removed before the close so the page's close signal cannot reach on_page_closed for an entry
  // already gone.
  g_signal_handlers_disconnect_by_data(n, owner);
  webkit_notification_close(n);
  g_object_unref(n);
}

}  // namespace shell
