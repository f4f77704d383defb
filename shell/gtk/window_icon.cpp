/*
 * Turns an Icon's RGBA pixels into a GdkPixbuf and sets it as a GTK window's icon.
 */
#include "shell/gtk/window_icon.hpp"

#include "shell/icon/default_icon.hpp"

namespace shell {

void set_window_icon(GtkWindow* window, const Icon& icon) {
  // Sides above kMaxSide are refused, which keeps width × 4 within int; a 32 × 32 icon needs
  // exactly 4096 bytes.
  if (icon.width == 0 || icon.height == 0 || icon.width > icon::kMaxSide ||
      icon.height > icon::kMaxSide || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                            static_cast<int>(icon.width),
                                            static_cast<int>(icon.height),
                                            static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pb);
  g_object_unref(pb);
}

}  // namespace shell
