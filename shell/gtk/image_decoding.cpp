/*
 * Decodes images, from memory or from a file, with GdkPixbuf into Icon values holding tightly
 * packed RGBA rows from the top. Both paths end in to_rgba, and failures become Error values
 * carrying GLib's message or a fallback text.
 */
#include "shell/platform.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace shell::system {
namespace {

// Copies the message into the Error before freeing err; a null err gives the fallback.
Error take(GError* err, const char* fallback) {
  Error e{err ? err->message : fallback};
  if (err) g_error_free(err);
  return e;
}

// Every pixel as R, G, B, A, rows from the top, whatever the pixbuf's own layout.
Icon to_rgba(GdkPixbuf* pixbuf) {
  // A new pixbuf with an alpha channel, opaque where the source had none, so every pixel is 4
  // bytes.
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  Icon out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(with_alpha));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(with_alpha));
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha);
  out.rgba.reserve(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y)
    out.rgba.insert(out.rgba.end(), pixels + y * stride, pixels + y * stride + out.width * 4);
  g_object_unref(with_alpha);
  return out;
}

}  // namespace

Result<Icon> decode_image(std::string_view bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* err = nullptr;
  GError* close_err = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &err);
  // A loader is always closed, also after a failed write.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &err : &close_err);
  if (close_err) g_error_free(close_err);
  if (!written || !closed) {
    g_object_unref(loader);
    return take(err, "the bytes are no image");
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // A loader can close without error yet hold no pixbuf.
  if (!pixbuf) {
    g_object_unref(loader);
    return Error{"the bytes are no image"};
  }
  Icon out = to_rgba(pixbuf);
  g_object_unref(loader);
  return out;
}

Result<Icon> load_image_file(const std::string& path) {
  GError* err = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &err);
  if (!pixbuf) return take(err, "the file is no image");
  Icon out = to_rgba(pixbuf);
  g_object_unref(pixbuf);
  return out;
}

}  // namespace shell::system
