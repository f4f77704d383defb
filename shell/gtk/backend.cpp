// GTK 3 + WebKitGTK 4.1 backend of the window shell.
#include "shell/backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_state.hpp"
#include "shell/bundle/asset_protocol.hpp"
#include "shell/data_folder.hpp"
#include "shell/gtk/desktop_notifications.hpp"
#include "shell/gtk/font_aliases.hpp"
#include "shell/gtk/page_zoom.hpp"
#include "shell/gtk/render_mode.hpp"
#include "shell/gtk/scheme_handoff.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/stand_in_profile.hpp"
#include "shell/gtk/window_facts.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/json_string.hpp"
#include "shell/launch_gate.hpp"
#include "shell/plugins/notifications.hpp"
#include "shell/plugins/system_open.hpp"

extern const char shell_bridge_world_js[];

namespace shell {
namespace {

constexpr const char* kScheme = "app";
constexpr const char* kHost = "localhost";
constexpr const char* kInvokeChannel = "shellInvoke";
// The script world of the bridge's host side: only it can post to the invoke channel.
constexpr const char* kBridgeWorld = "shell-bridge";
// How long a later start waits for the running instance, which may itself be starting.
constexpr std::chrono::seconds kHandOverPatience{30};

class GtkBackend;

struct WindowRec {
  GtkBackend* owner;
  std::string label;
  GtkWidget* window;
  WebKitWebView* view;
  NavigationHandler on_navigation;
  // Mail and phone links handed to the desktop: as bounded as the browser's launches.
  LaunchGate handoff_gate;
};

// The page's promise is settled on the main thread, whichever thread answers. The answer goes
// to the page as [ok, JSON text of the value, number of parts sent ahead]: the text is handed
// over as it is, never re-encoded. A large answer's text goes ahead in parts
// (Responder::send_part), each evaluated in the bridge's world under the key the world gave
// the call, and the world joins them to the reply's text: so the host never holds a large
// answer whole, and none of it becomes a string of the host's own script engine.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool ok;
  std::string json_text;
  int parts;
};

// The world's keys are its own: letters, digits, dots, never anything a script could misread.
bool is_part_key(const std::string& key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key)
    if (!g_ascii_isalnum(c) && c != '.') return false;
  return true;
}

// The call that hands a part to the bridge's world.
std::string part_script(const std::string& key, const std::string& part) {
  std::string js;
  js.reserve(part.size() + key.size() + 32);
  js += "__shellPart(\"";
  js += key;
  js += "\",";
  append_json_string(js, part);
  js += ");";
  return js;
}

gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  GBytes* bytes = g_bytes_new_static(p->json_text.data(), p->json_text.size());
  JSCValue* text = jsc_value_new_string_from_bytes(p->context, bytes);
  g_bytes_unref(bytes);
  std::string().swap(p->json_text);  // the engine has its copy; ours goes before the send
  JSCValue* ok = jsc_value_new_boolean(p->context, p->ok);
  GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
  g_ptr_array_add(items, ok);
  g_ptr_array_add(items, text);
  g_ptr_array_add(items, jsc_value_new_number(p->context, p->parts));
  JSCValue* v = jsc_value_new_array_from_garray(p->context, items);
  g_ptr_array_unref(items);
  webkit_script_message_reply_return_value(p->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
#if defined(__GLIBC__)
  // The parts went out before the reply: their buffers are free now, in whichever thread's
  // heap they came from. Give those pages back at once, not when a heap next shrinks.
  if (p->parts > 0) malloc_trim(0);
#endif
  return G_SOURCE_REMOVE;
}

std::string js_string_property(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    out = text;
    g_free(text);
  }
  if (v) g_object_unref(v);
  return out;
}

class GtkBackend : public Backend {
 public:
  Result<void> init(AppState& app) override {
    app_ = &app;
    render_mode_ = detect_render_mode();
    if (!init_gtk(render_mode_)) {
      const char* display = g_getenv("DISPLAY");
      return Error{std::string("failed to initialize GTK: cannot open display ") +
                   (display ? display : "(none)")};
    }
    // Desktop notifications carry this as the sending application's name.
    g_set_application_name(app.context->config.product_name.c_str());
    const std::string& name = app.context->config.product_name;
    const std::string& id = app.context->config.identifier;
    // One instance per user: a later start brings this one's window to the front and ends,
    // before it has touched the data folder.
    const std::string run_dir = std::string(g_get_user_runtime_dir()) + "/" + id;
    auto claim = instance_.claim(run_dir, [this] { bring_windows_to_front(); }, kHandOverPatience);
    if (!claim) return Error{claim.error()};
    if (claim.value() == SingleInstance::Claim::handed_over) std::exit(0);
    if (claim.value() == SingleInstance::Claim::unguarded)
      std::cerr << name << ": " << instance_.note() << ": a second start opens a second window"
                << std::endl;
    char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
    // The engine would drop what it cannot open there (a full disk): it gets a stand-in copy
    // instead, or keeps its storage in memory when not even that can be made. Said once.
    const std::vector<std::string> stand_ins = {
        run_dir + "/stand-in.", std::string(g_get_tmp_dir()) + "/" + id + ".stand-in."};
    remove_ended_stand_ins(stand_ins);
    auto problem = data_folder_problem(data_dir);
    if (problem) {
      std::cerr << name << ": " << data_folder_warning(data_dir, *problem) << std::endl;
      stand_in_ = make_stand_in(data_dir, stand_ins);
    }
    char* grants_file = g_build_filename(data_dir, "notification-permissions", nullptr);
    grants_.emplace(grants_file);
    g_free(grants_file);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
    give_font_aliases(cache_dir);
    WebKitWebsiteDataManager* data =
        !problem || stand_in_
            ? webkit_website_data_manager_new(
                  "base-data-directory", problem ? stand_in_->c_str() : data_dir,
                  "base-cache-directory", cache_dir, nullptr)
            : webkit_website_data_manager_new_ephemeral();
    g_free(data_dir);
    g_free(cache_dir);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Each new web process learns the remembered grants, so pages that only check the
    // permission (and never ask) can notify after a restart too.
    g_signal_connect(context_, "initialize-notification-permissions",
                     G_CALLBACK(&GtkBackend::on_initialize_notifications), this);

    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkBackend::on_bundle_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    return {};
  }

  Result<void> create_window(const WindowConfig& cfg) override {
    if (windows_.count(cfg.label))
      return Error{"a window with the label `" + cfg.label + "` already exists"};
    auto rec = std::make_unique<WindowRec>();
    rec->owner = this;
    rec->label = cfg.label;
    rec->on_navigation = cfg.on_navigation;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge's host side goes into the main frame's own world only; no other frame and no
    // page script can reach the channel.
    WebKitUserScript* bridge = webkit_user_script_new_for_world(
        shell_bridge_world_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    auto add_script = [&](const std::string& js) {
      WebKitUserScript* s = webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   nullptr, nullptr);
      webkit_user_content_manager_add_script(content, s);
      webkit_user_script_unref(s);
    };
    for (const auto& js : app_->page_scripts()) add_script(js);
    for (const auto& js : cfg.init_scripts) add_script(js);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, kInvokeChannel, kBridgeWorld)) {
      g_object_unref(content);
      return Error{"failed to register the page-to-host channel"};
    }
    g_signal_connect(content, "script-message-with-reply-received::shellInvoke",
                     G_CALLBACK(&GtkBackend::on_invoke), rec.get());

    // Sound may start without a click: alerts and signals beep when a price arrives.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content,
                                              "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_unref(content);
    if (!view) return Error{"failed to create the web view"};
    rec->view = WEBKIT_WEB_VIEW(view);
    apply_render_mode(render_mode_, rec->view);
    enable_page_zoom(rec->view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy),
                     rec.get());
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkBackend::on_permission_request),
                     rec.get());
    g_signal_connect(view, "show-notification", G_CALLBACK(&GtkBackend::on_show_notification),
                     rec.get());

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    rec->window = win;
    gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
    if (cfg.icon) set_window_icon(GTK_WINDOW(win), *cfg.icon);
    gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(std::lround(cfg.inner_size.width)),
                                static_cast<int>(std::lround(cfg.inner_size.height)));
    if (cfg.min_width || cfg.min_height) {
      GdkGeometry g{};
      g.min_width = cfg.min_width ? static_cast<int>(std::lround(*cfg.min_width)) : 0;
      g.min_height = cfg.min_height ? static_cast<int>(std::lround(*cfg.min_height)) : 0;
      gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    if (cfg.background) {
      const Rgba& c = *cfg.background;
      GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
      webkit_web_view_set_background_color(rec->view, &rgba);
      char css[96];
      g_snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.4f); }", c.r, c.g,
                 c.b, c.a / 255.0);
      GtkCssProvider* provider = gtk_css_provider_new();
      gtk_css_provider_load_from_data(provider, css, -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(win),
                                     GTK_STYLE_PROVIDER(provider),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(provider);
    }
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(&GtkBackend::on_window_destroyed), rec.get());
    if (cfg.maximized) gtk_window_maximize(GTK_WINDOW(win));

    std::string page = cfg.page;
    while (!page.empty() && page.front() == '/') page.erase(0, 1);
    webkit_web_view_load_uri(rec->view, (backend_bundle_origin() + "/" + page).c_str());
    gtk_widget_show_all(win);
    windows_[cfg.label] = std::move(rec);
    return {};
  }

  bool close_window(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    gtk_window_close(GTK_WINDOW(it->second->window));
    return true;
  }

  std::optional<std::string> window_title(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    const char* t = gtk_window_get_title(GTK_WINDOW(it->second->window));
    return t ? std::string(t) : std::string();
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> out;
    for (auto& [label, rec] : windows_) out.push_back(label);
    return out;
  }

  std::optional<WindowFacts> window_facts(const std::string& label, CostlyFacts costly) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return read_window_facts(GTK_WINDOW(it->second->window), GTK_WIDGET(it->second->view), costly);
  }

  std::vector<MonitorFacts> monitors() override { return read_monitors(); }

  bool toggle_maximized(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    GtkWindow* w = GTK_WINDOW(it->second->window);
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
    return true;
  }

  bool toggle_devtools(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    WebKitSettings* settings = webkit_web_view_get_settings(it->second->view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(it->second->view);
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    return true;
  }

  bool call_page(const std::string& label, std::uint64_t callback, const std::string& value) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    nlohmann::json detail = std::to_string(callback) + " " + value;
    std::string js = "document.dispatchEvent(new CustomEvent('__shell_callback', { detail: " +
                     detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " }));";
    webkit_web_view_evaluate_javascript(it->second->view, js.c_str(), static_cast<gssize>(js.size()),
                                        kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
    return true;
  }

  void post(std::function<void()> fn) override {
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
          (*f)();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)));
  }

  int run() override {
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<GtkBackend*>(self)->app_->on_ready();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    instance_.release();
    if (stand_in_) remove_stand_in(*stand_in_);
    return exit_code_;
  }

 private:
  static void on_bundle_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    AssetResponse a = answer_asset_request(b->app_->context->assets,
                                           webkit_uri_scheme_request_get_uri(request),
                                           backend_bundle_origin());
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
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", a.allow_origin.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", a.frame_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer data) {
    auto* rec = static_cast<WindowRec*>(data);
    JSCContext* js = jsc_value_get_context(message);
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);

    // Only the bridge's own world posts here: {url: its document's address, call: JSON text,
    // key: the world's name for the call}.
    std::string url, text, key;
    if (jsc_value_is_object(message)) {
      url = js_string_property(message, "url");
      text = js_string_property(message, "call");
      key = js_string_property(message, "key");
    }
    auto parts = std::make_shared<std::atomic<int>>(0);
    Responder::PartSink part_sink;
    if (is_part_key(key)) {
      part_sink = [owner = rec->owner, label = rec->label, key, parts](std::string part) {
        ++*parts;
        owner->post([owner, label, key, part = std::move(part)] {
          auto it = owner->windows_.find(label);
          if (it == owner->windows_.end()) return;
          const std::string script = part_script(key, part);
          webkit_web_view_evaluate_javascript(it->second->view, script.c_str(),
                                              static_cast<gssize>(script.size()), kBridgeWorld, nullptr,
                                              nullptr, nullptr, nullptr);
        });
      };
    }
    Responder responder = Responder::with_text_sink(
        [reply, js, parts](bool ok, std::string json_text) {
          g_main_context_invoke(nullptr, &deliver_reply,
                                new PendingReply{reply, js, ok, std::move(json_text), parts->load()});
        },
        std::move(part_sink));

    Invoke call;
    if (auto refused = read_call(text, call)) {
      responder.reject(std::move(*refused));
      return TRUE;
    }
    call.window = rec->label;
    call.webview = rec->label;
    call.url = std::move(url);
    call.responder = std::move(responder);
    rec->owner->app_->route(std::move(call));
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* rec = static_cast<WindowRec*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !rec->on_navigation)
      return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // An address the parser refuses is one the policy cannot judge: it never loads.
    auto url = parse_url(uri ? uri : "");
    // The engine cannot follow a server's redirect into the bundle's scheme: it would end on a
    // blank page without a bridge. Such a redirect is refused.
    bool into_bundle = url && url->scheme == kScheme && webkit_navigation_action_is_redirect(action);
    NavigationFacts facts{webkit_navigation_action_is_user_gesture(action) != FALSE};
    if (!url || into_bundle || !rec->on_navigation(*url, facts)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // What the engine cannot show never replaces the page.
    switch (scheme_handoff(url->scheme)) {
      case SchemeHandoff::show:
        return FALSE;
      case SchemeHandoff::system:
        if (rec->handoff_gate.admit(url->text, facts.user_gesture))
          system::open_url(url->text, [](Result<void>) {});
        break;
      case SchemeHandoff::drop:
        break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Notifications are granted to the shell's own pages and refused to every other origin;
  // every other kind of request gets the web view's default answer.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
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
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                       gpointer data) {
    return static_cast<WindowRec*>(data)->owner->notifications_.show(notification);
  }

  static void on_initialize_notifications(WebKitWebContext* context, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    GList* allowed = nullptr;
    for (const auto& origin : b->grants_->origins())
      allowed = g_list_append(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  }

  void bring_windows_to_front() {
    for (auto& [label, rec] : windows_) bring_to_front(GTK_WINDOW(rec->window));
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* rec = static_cast<WindowRec*>(data);
    GtkBackend* b = rec->owner;
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(rec->view), rec);
    g_signal_handlers_disconnect_by_data(rec->view, rec);
    b->windows_.erase(rec->label);  // frees rec
    // The last window is gone: an exit request without a code ends the loop with 0.
    if (b->windows_.empty()) {
      b->exit_code_ = 0;
      gtk_main_quit();
    }
  }

  AppState* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  RenderMode render_mode_ = RenderMode::gpu;
  std::optional<NotificationGrants> grants_;
  DesktopNotifications notifications_;
  std::map<std::string, std::unique_ptr<WindowRec>> windows_;
  int exit_code_ = 0;
  SingleInstance instance_;
  std::optional<std::string> stand_in_;  // the data folder's stand-in, removed at the end
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

std::string backend_bundle_origin() { return std::string(kScheme) + "://" + kHost; }

}  // namespace shell
