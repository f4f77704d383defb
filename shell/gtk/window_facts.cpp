/*
 * Reads a window's and the monitors' state from GTK and GDK into WindowFacts and MonitorFacts,
 * converting each position and size to physical pixels by the scale factor. read_window_facts
 * reads placement, the window's monitor and the pointer position only when the matching flag in
 * CostlyFacts asks for them. read_monitors lists the display's monitors with the primary one
 * first.
 */
#include "shell/gtk/window_facts.hpp"

namespace shell {
namespace {

MonitorFacts read_monitor(GdkMonitor* m) {
  MonitorFacts f;
  const char* model = gdk_monitor_get_model(m);
  f.name = model ? model : "";
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, w;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  // GDK gives geometry in application pixels; times the scale gives physical ones, so a 1920 ×
  // 1080 monitor at scale 2 reads 3840 × 2160.
  f.position = {g.x * scale, g.y * scale};
  f.size = {g.width * scale, g.height * scale};
  f.work_position = {w.x * scale, w.y * scale};
  f.work_size = {w.width * scale, w.height * scale};
  f.scale_factor = scale;
  return f;
}

}  // namespace

WindowFacts read_window_facts(GtkWindow* win, GtkWidget* view, CostlyFacts costly) {
  GtkWidget* widget = GTK_WIDGET(win);
  WindowFacts f;
  const char* title = gtk_window_get_title(win);
  f.title = title ? title : "";
  gboolean prefer_dark = FALSE;
  char* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme, nullptr);
  // A theme counts as dark when the application prefers dark or the theme's name ends in "-dark".
  f.dark_theme = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
  g_free(theme);
  const int scale = gtk_widget_get_scale_factor(widget);
  f.scale_factor = scale;
  int w = 0, h = 0;
  gtk_window_get_size(win, &w, &h);
  // Outer size starts equal to inner size and is replaced by the frame's size only when placement
  // is read.
  f.inner_size = f.outer_size = {w * scale, h * scale};
  // An unrealized window has no GdkWindow, so state, placement, monitor and pointer keep their
  // defaults.
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    GdkWindowState state = gdk_window_get_state(gdk);
    f.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
    f.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    f.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    GdkDisplay* display = gdk_window_get_display(gdk);
    if (costly.placement) {
      int x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      f.inner_position = {x * scale, y * scale};
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      f.outer_position = {frame.x * scale, frame.y * scale};
      f.outer_size = {frame.width * scale, frame.height * scale};
    }
    if (costly.monitor)
      if (GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk)) f.monitor = read_monitor(m);
    if (costly.cursor)
      if (GdkSeat* seat = gdk_display_get_default_seat(display))
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
          int cx = 0, cy = 0;
          gdk_device_get_position(pointer, nullptr, &cx, &cy);
          f.cursor_position = {cx * scale, cy * scale};
        }
  }
  int vx = 0, vy = 0;
  // The offset of the view's top-left corner within the window, in the window's own coordinates.
  gtk_widget_translate_coordinates(view, widget, 0, 0, &vx, &vy);
  f.webview_position = {vx * scale, vy * scale};
  f.webview_size = {gtk_widget_get_allocated_width(view) * scale,
                    gtk_widget_get_allocated_height(view) * scale};
  f.closable = gtk_window_get_deletable(win);
  f.decorated = gtk_window_get_decorated(win);
  f.enabled = gtk_widget_get_sensitive(widget);
  f.focused = gtk_window_is_active(win);
  f.resizable = f.maximizable = gtk_window_get_resizable(win);
  f.maximized = gtk_window_is_maximized(win);
  f.visible = gtk_widget_get_visible(widget);
  return f;
}

std::vector<MonitorFacts> read_monitors() {
  std::vector<MonitorFacts> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // Without a primary monitor the list follows the display's order; the loop skips the primary so
  // it is not listed twice.
  if (primary) out.push_back(read_monitor(primary));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i); m != primary) out.push_back(read_monitor(m));
  return out;
}

}  // namespace shell
