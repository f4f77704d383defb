#include "shell/plugins/system_open.hpp"

#include <gio/gio.h>

namespace shell::system {
namespace {

Error take(GError* err) {
  Error e{err ? err->message : "unknown error"};
  if (err) g_error_free(err);
  return e;
}

}  // namespace

Result<void> open_url(const std::string& url) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return take(err);
  return {};
}

Result<void> reveal(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  if (!g_path_is_absolute(path.c_str()) || !g_file_query_exists(file, nullptr)) {
    g_object_unref(file);
    return Error{"path does not exist: " + path};
  }
  char* uri = g_file_get_uri(file);
  GError* err = nullptr;
  bool shown = false;
  // The file manager's own interface selects the item; without one, open its folder.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const char* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  if (!shown) {
    GFile* parent = g_file_get_parent(file);
    char* parent_uri = g_file_get_uri(parent ? parent : file);
    shown = g_app_info_launch_default_for_uri(parent_uri, nullptr, &err);
    g_free(parent_uri);
    if (parent) g_object_unref(parent);
  }
  g_free(uri);
  g_object_unref(file);
  if (!shown) return take(err);
  return {};
}

}  // namespace shell::system
