// The shell's windows: each a GTK window holding one web view.
#include "shell/gtk/backend.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/page_zoom.hpp"
#include "shell/gtk/window_facts.hpp"
#include "shell/gtk/window_icon.hpp"

namespace shell {

// Builds one window with its web view, bar and page and files it under its label; a label already
// taken is refused before anything is made.
Result<void> GtkBackend::create_window(const WindowConfig& cfg) {
  if (windows_.count(cfg.label))
    return Error{"a window with the label `" + cfg.label + "` already exists"};
  auto rec = std::make_unique<WindowRec>();
  // The static signal handlers get only this record as data and reach the backend through owner.
  rec->owner = this;
  rec->label = cfg.label;
  rec->on_navigation = cfg.on_navigation;

  WebKitUserContentManager* content = page_content(rec.get(), cfg);
  // A failure here returns before any widget exists, so nothing needs undoing.
  if (!content) return Error{"failed to register the page-to-host channel"};

  // Sound may start without a click: alerts and signals beep when a price arrives.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content,
                                            "website-policies", policies, nullptr));
  // Only the local references are dropped here; the view was given both objects at construction.
  g_object_unref(policies);
  g_object_unref(content);
  if (!view) return Error{"failed to create the web view"};
  rec->view = WEBKIT_WEB_VIEW(view);
  apply_render_mode(render_mode_, rec->view);
  enable_page_zoom(rec->view);
  // Every handler gets rec.get(); the pointer stays valid after rec moves into windows_, since
  // moving a unique_ptr leaves the record in place, until on_window_destroyed erases it.
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy),
                   rec.get());
  g_signal_connect(view, "permission-request", G_CALLBACK(&GtkBackend::on_permission_request),
                   rec.get());
  g_signal_connect(view, "show-notification", G_CALLBACK(&GtkBackend::on_show_notification),
                   rec.get());
  // Presses and releases of buttons and keys all go to on_press, which tells them apart by event
  // type.
  g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkBackend::on_press), rec.get());
  g_signal_connect(view, "key-press-event", G_CALLBACK(&GtkBackend::on_press), rec.get());
  g_signal_connect(view, "button-release-event", G_CALLBACK(&GtkBackend::on_press), rec.get());
  g_signal_connect(view, "key-release-event", G_CALLBACK(&GtkBackend::on_press), rec.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkBackend::on_load_committed), rec.get());

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  rec->window = win;
  gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
  if (cfg.icon) set_window_icon(GTK_WINDOW(win), *cfg.icon);
  // Sizes are rounded to the nearest whole pixel, so a width of 1280.6 becomes 1281.
  gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(std::lround(cfg.inner_size.width)),
                              static_cast<int>(std::lround(cfg.inner_size.height)));
  if (cfg.min_width || cfg.min_height) {
    GdkGeometry g{};
    // A side without a minimum gets 0, so a single given minimum still sets the hint.
    g.min_width = cfg.min_width ? static_cast<int>(std::lround(*cfg.min_width)) : 0;
    g.min_height = cfg.min_height ? static_cast<int>(std::lround(*cfg.min_height)) : 0;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (cfg.background) {
    const Rgba& c = *cfg.background;
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(rec->view, &rgba);
    // The longest rule, with each channel 255 and alpha 1.0000, is far shorter than 96 characters.
    char css[96];
    // The CSS alpha is a fraction with four places: a = 128 gives 0.5020.
    g_snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.4f); }", c.r, c.g,
               c.b, c.a / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    // The provider goes on this window's style context only, so other windows keep their own
    // background.
    gtk_style_context_add_provider(gtk_widget_get_style_context(win),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
  // The page below the notice that tells when changes are not stored.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  rec->storage_notice = make_storage_notice();
  // A new window starts with the bar in the state the storage timer last recorded.
  show_storage_state(rec->storage_notice, storage_);
  gtk_box_pack_start(GTK_BOX(column), rec->storage_notice, FALSE, FALSE, 0);
  // The bar takes only its own height; the view expands to fill the rest of the column.
  gtk_box_pack_start(GTK_BOX(column), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(win), column);
  g_signal_connect(win, "destroy", G_CALLBACK(&GtkBackend::on_window_destroyed), rec.get());
  if (cfg.maximized) gtk_window_maximize(GTK_WINDOW(win));

  std::string page = cfg.page;
  while (!page.empty() && page.front() == '/') page.erase(0, 1);
  webkit_web_view_load_uri(rec->view, (backend_bundle_origin() + "/" + page).c_str());
  gtk_widget_show_all(win);
  windows_[cfg.label] = std::move(rec);
  return {};
}

bool GtkBackend::close_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  // Closing only asks GTK; the record stays in windows_ until the destroy signal reaches
  // on_window_destroyed.
  gtk_window_close(GTK_WINDOW(it->second->window));
  return true;
}

std::optional<std::string> GtkBackend::window_title(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  const char* t = gtk_window_get_title(GTK_WINDOW(it->second->window));
  // A window without a title yields an empty string, unlike an unknown label.
  return t ? std::string(t) : std::string();
}

std::vector<std::string> GtkBackend::window_labels() {
  std::vector<std::string> out;
  for (auto& [label, rec] : windows_) out.push_back(label);
  return out;
}

std::optional<WindowFacts> GtkBackend::window_facts(const std::string& label, CostlyFacts costly) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return read_window_facts(GTK_WINDOW(it->second->window), GTK_WIDGET(it->second->view), costly);
}

std::vector<MonitorFacts> GtkBackend::monitors() { return read_monitors(); }

bool GtkBackend::toggle_maximized(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  GtkWindow* w = GTK_WINDOW(it->second->window);
  if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
  else gtk_window_maximize(w);
  return true;
}

bool GtkBackend::toggle_devtools(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  WebKitSettings* settings = webkit_web_view_get_settings(it->second->view);
  // Developer extras are enabled before the inspector is used and are never turned off here.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(it->second->view);
  // An inspector that has a web view of its own is open, so it is closed; otherwise it is shown.
  if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
  else webkit_web_inspector_show(inspector);
  return true;
}

void GtkBackend::bring_windows_to_front() {
  for (auto& [label, rec] : windows_) bring_to_front(GTK_WINDOW(rec->window));
}

gboolean GtkBackend::on_press(GtkWidget*, GdkEvent* event, gpointer data) {
  // Each window counts its own presses; admit_launch hands them to that window's launch gate.
  LaunchGate::Presses& presses = static_cast<WindowRec*>(data)->presses;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
      ++presses.count;
      presses.last = LaunchGate::Clock::now();
      break;
    // A click fires as the button is let go (a space bar's too): its gesture starts there.
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_RELEASE:
      presses.last = LaunchGate::Clock::now();
      break;
    default:  // a double click's extra events are no press of their own
      break;
  }
  // Returning FALSE lets every event go on to the page.
  return FALSE;
}

bool GtkBackend::admit_launch(const std::string& label, const std::string& target) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  WindowRec& rec = *it->second;
  return rec.launches.admit_call(target, rec.presses);
}

void GtkBackend::on_window_destroyed(GtkWidget*, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  GtkBackend* b = rec->owner;
  // Handlers that got rec as data are disconnected first, so no later signal from the view or its
  // content manager reaches the record freed below.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(rec->view), rec);
  g_signal_handlers_disconnect_by_data(rec->view, rec);
  b->windows_.erase(rec->label);  // frees rec
  // The last window is gone: an exit request without a code ends the loop with 0.
  if (b->windows_.empty()) {
    b->exit_code_ = 0;
    gtk_main_quit();
  }
}

}  // namespace shell
