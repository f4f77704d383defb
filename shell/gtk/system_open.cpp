/*
 * Opens a URL with the desktop's default handler and reveals a file in the file manager, both
 * asynchronously, each path ending in one call of its done callback. A heap-held Launch or Reveal
 * carries the callback through the GLib callbacks, and the callback that finishes the work takes
 * it into a unique_ptr. reveal asks the session bus's file-manager interface first and opens the
 * parent folder when the bus or the call fails.
 */
#include "shell/platform.hpp"

#include <gio/gio.h>

#include <memory>

namespace shell::system {
namespace {

// Turns a GError into an Error and frees it; a null error reads as unknown.
Error take(GError* err) {
  Error e{err ? err->message : "unknown error"};
  if (err) g_error_free(err);
  return e;
}

struct Launch {
  Done done;
};

void launch(const char* uri, Done done) {
  g_app_info_launch_default_for_uri_async(
      uri, nullptr, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Launch> l(static_cast<Launch*>(data));
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri_finish(res, &err)) l->done({});
        else l->done(take(err));
      },
      new Launch{std::move(done)});
}

// One reveal on its way: the file manager's own interface first, the folder as a fallback.
struct Reveal {
  GFile* file;
  char* uri;
  Done done;
  ~Reveal() {
    g_free(uri);
    g_object_unref(file);
  }

  void open_folder() {
    GFile* parent = g_file_get_parent(file);
    char* parent_uri = g_file_get_uri(parent ? parent : file);
    launch(parent_uri, std::move(done));
    g_free(parent_uri);
    if (parent) g_object_unref(parent);
  }
};

void on_shown(GObject* bus, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Reveal> r(static_cast<Reveal*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), res, nullptr);
  // Ownership of r passes through on_bus to here, so r is freed once open_folder has handed done
  // on.
  if (!reply) return r->open_folder();
  g_variant_unref(reply);
  r->done({});
}

void on_bus(GObject*, GAsyncResult* res, gpointer data) {
  auto* r = static_cast<Reveal*>(data);
  GDBusConnection* bus = g_bus_get_finish(res, nullptr);
  if (!bus) {
    // Only on this path does on_bus own r; otherwise on_shown receives and frees it.
    std::unique_ptr<Reveal> owned(r);
    return owned->open_folder();
  }
  const char* uris[] = {r->uri, nullptr};
  // ShowItems takes the item URIs and a startup id, here empty; the call gives up after 2000 ms.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                         nullptr, &on_shown, r);
  g_object_unref(bus);
}

}  // namespace

void open_url(const std::string& url, Done done) { launch(url.c_str(), std::move(done)); }

void reveal(const std::string& path, Done done) {
  GFile* file = g_file_new_for_path(path.c_str());
  if (!g_path_is_absolute(path.c_str()) || !g_file_query_exists(file, nullptr)) {
    g_object_unref(file);
    return done(Error{"path does not exist: " + path});
  }
  auto* r = new Reveal{file, g_file_get_uri(file), std::move(done)};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, r);
}

}  // namespace shell::system
