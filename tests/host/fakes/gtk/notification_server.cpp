// A desktop notification server for the host tests: owns org.freedesktop.Notifications on the
// session bus it is given and prints every call it gets as one JSON line on stdout. It ends
// when its stdin is closed. With a number of milliseconds as its argument it answers every call
// that late, as a busy desktop would. It is the desktop's file manager too
// (org.freedesktop.FileManager1, whose ShowItems it prints and answers alike).
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

// The name and object path the notification methods are served at.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// GDBus dispatches only the methods declared here and answers calls to any other method itself.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerIntrospection = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// Set once in main; signal() emits on it.
GDBusConnection* g_bus = nullptr;
// Counts acquired bus names; "ready" is printed only when both are owned.
int g_names_owned = 0;
// The last id handed out; the first Notify without replaces gets 1.
guint32 g_last_id = 0;
// Zero means every reply is sent at once.
guint g_reply_delay_ms = 0;

void emit(nlohmann::json line) {
  // One compact line per event, flushed by endl so a reader sees it at once. Invalid UTF-8 is
  // replaced rather than thrown on.
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

void signal(const char* name, GVariant* args) {
  // A null destination broadcasts the signal to every listener.
  g_dbus_connection_emit_signal(g_bus, nullptr, kPath, kName, name, args, nullptr);
}

// Hints as JSON: strings, numbers and booleans by value, anything else by its type.
nlohmann::json hints_json(GVariant* hints) {
  nlohmann::json out = nlohmann::json::object();
  GVariantIter it;
  g_variant_iter_init(&it, hints);
  const char* key;
  GVariant* value;
  // The key borrows from hints; each value is a new reference and is released at the loop's end. A
  // byte hint {"urgency": 1} gives {"urgency":1}; a double hint gives "<d>".
  while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
      out[key] = g_variant_get_string(value, nullptr);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
      out[key] = static_cast<bool>(g_variant_get_boolean(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE))
      out[key] = g_variant_get_byte(value);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
      out[key] = g_variant_get_int32(value);
    else
      out[key] = std::string("<") + g_variant_get_type_string(value) + ">";
    g_variant_unref(value);
  }
  return out;
}

// Carries the invocation and its value until a delayed reply fires.
struct Reply {
  GDBusMethodInvocation* call;
  GVariant* value;
};

// Returns value to the caller, after the reply delay if there is one; the call itself is
// printed when it arrives.
void reply(GDBusMethodInvocation* call, GVariant* value) {
  // A null value makes an empty reply.
  if (!g_reply_delay_ms) return g_dbus_method_invocation_return_value(call, value);
  // Sinking the floating reference keeps the value alive until the timer runs. Because it is then
  // no longer floating, the return does not consume it, and the unref below releases it.
  if (value) g_variant_ref_sink(value);
  g_timeout_add(g_reply_delay_ms, [](gpointer data) {
    auto* r = static_cast<Reply*>(data);
    g_dbus_method_invocation_return_value(r->call, r->value);
    if (r->value) g_variant_unref(r->value);
    delete r;
    return G_SOURCE_REMOVE;
  }, new Reply{call, value});
}

void answer(const char* method, GVariant* params, GDBusMethodInvocation* call) {
  std::string m = method;
  if (m == "GetCapabilities") {
    // The null entry ends the list for the "^as" format.
    const char* caps[] = {"actions", "body", nullptr};
    reply(call, g_variant_new("(^as)", caps));
  } else if (m == "GetServerInformation") {
    reply(
        call, g_variant_new("(ssss)", "velmor-test-notifications", "tests", "1.0", "1.2"));
  } else if (m == "Notify") {
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    GVariant *actions, *hints;
    gint32 timeout;
    // The &s strings borrow from params; the @ parts are new references, released after the event
    // is printed.
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    // A Notify that replaces 5 answers 5 and leaves the counter alone; otherwise the counter moves
    // on.
    guint32 id = replaces ? replaces : ++g_last_id;
    nlohmann::json acts = nlohmann::json::array();
    gsize n = 0;
    // The strings stay owned by the variant; only the array is freed.
    const char** a = g_variant_get_strv(actions, &n);
    for (gsize i = 0; i < n; ++i) acts.push_back(a[i]);
    g_free(a);
    emit({{"event", "notify"}, {"id", id}, {"app_name", app}, {"replaces_id", replaces},
          {"app_icon", icon}, {"summary", summary}, {"body", body}, {"actions", acts},
          {"hints", hints_json(hints)}, {"expire_timeout", timeout}});
    g_variant_unref(actions);
    g_variant_unref(hints);
    reply(call, g_variant_new("(u)", id));
  } else if (m == "ShowItems") {
    const char** uris = nullptr;
    const char* startup;
    // ^a&s also gives borrowed strings in a new array, so only the array is freed.
    g_variant_get(params, "(^a&s&s)", &uris, &startup);
    nlohmann::json list = nlohmann::json::array();
    for (auto u = uris; u && *u; ++u) list.push_back(*u);
    g_free(uris);
    emit({{"event", "show"}, {"uris", list}});
    reply(call, nullptr);
  } else if (m == "CloseNotification") {
    guint32 id;
    g_variant_get(params, "(u)", &id);
    emit({{"event", "close"}, {"id", id}});
    reply(call, nullptr);
    // With a reply delay, this signal reaches the bus before the reply does.
    signal("NotificationClosed", g_variant_new("(uu)", id, 3u));
  } else {
    // Also reached by a method that the registered interfaces declare but that has no branch here.
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method);
  }
}

// Both objects share this handler, which dispatches on the method name alone, whatever the
// interface.
void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* call, gpointer) {
  answer(method, params, call);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number gives 0, so there is no delay.
  if (argc > 1) g_reply_delay_ms = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
  GError* error = nullptr;
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!g_bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Static because the registrations keep pointing at it for the process's life.
  static const GDBusInterfaceVTable vtable{&on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(g_bus, kPath, node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  GDBusNodeInfo* files = g_dbus_node_info_new_for_xml(kFileManagerIntrospection, nullptr);
  g_dbus_connection_register_object(g_bus, kFileManagerPath, files->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // DO_NOT_QUEUE makes a name already taken fail at once, and the lost handler then exits with 1.
  for (const char* name : {kName, kFileManager})
    g_bus_own_name_on_connection(
        g_bus, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer) {
          if (++g_names_owned == 2) emit({{"event", "ready"}});
        },
        [](GDBusConnection*, const char* lost, gpointer) {
          std::fprintf(stderr, "could not own %s\n", lost);
          std::exit(1);
        },
        nullptr, nullptr);
  // The thread blocks reading stdin to its end; exit then ends the process, because the main loop
  // never returns by itself.
  std::thread([] {
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    std::exit(0);
  }).detach();
  g_main_loop_run(loop);
}
