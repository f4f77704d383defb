#include "shell/gtk/page_zoom.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "shell/zoom_steps.hpp"

namespace shell {
namespace {

// Ctrl alone, or with Shift (which some layouts need for "+"); never with Alt, Super or Meta.
bool zoom_modifiers(guint state) {
  const guint relevant = state & gtk_accelerator_get_default_mod_mask();
  return relevant == GDK_CONTROL_MASK || relevant == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
}

void step(WebKitWebView* view, int direction) {
  const double now = webkit_web_view_get_zoom_level(view);
  const double next = next_zoom_step(now, direction);
  if (next != now) webkit_web_view_set_zoom_level(view, next);
}

// Runs after the view's own handler, which only lets an event through when the page has
// handed it back unused.
gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (!zoom_modifiers(event->state)) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:  // the unshifted "+" key of US-style layouts
    case GDK_KEY_KP_Add:
      step(view, +1);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      step(view, -1);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

// Fine-grained wheels and touchpads send fractions of a notch; a step is taken per whole notch.
struct WheelState {
  double pending = 0;
};

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  if (!zoom_modifiers(event->state)) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto* wheel = static_cast<WheelState*>(data);
  switch (event->direction) {
    case GDK_SCROLL_UP:
      step(view, +1);
      return TRUE;
    case GDK_SCROLL_DOWN:
      step(view, -1);
      return TRUE;
    case GDK_SCROLL_SMOOTH: {
      double dx = 0, dy = 0;
      gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
      if (dy == 0) return FALSE;
      if ((wheel->pending < 0) != (dy < 0)) wheel->pending = 0;  // turned round: start afresh
      wheel->pending += dy;
      while (std::fabs(wheel->pending) >= 1) {
        const int notch = wheel->pending < 0 ? -1 : 1;
        step(view, -notch);  // away from the user (up) zooms in
        wheel->pending -= notch;
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

void enable_page_zoom(WebKitWebView* view) {
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect_data(view, "scroll-event", G_CALLBACK(on_scroll), new WheelState,
                        [](gpointer p, GClosure*) { delete static_cast<WheelState*>(p); },
                        G_CONNECT_AFTER);
}

}  // namespace shell
