// The default window icon's pixels on GTK/X11: the executable's PNG images decoded and scaled
// with GdkPixbuf.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "shell/icon/default_icon.hpp"
#include "shell/platform.hpp"

namespace shell::icon {
namespace {

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

Result<Pixbuf> decode_png(const IconImage& image) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return Error{"no PNG loader"};
  GError* err = nullptr;
  bool written = gdk_pixbuf_loader_write(loader.get(), image.png, image.size, &err);
  bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &err : nullptr);
  if (!written || !closed) {
    std::string text = err ? err->message : "the image cannot be read";
    if (err) g_error_free(err);
    return Error{text};
  }
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pb || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pb) != 8 ||
      gdk_pixbuf_get_n_channels(pb) != (gdk_pixbuf_get_has_alpha(pb) ? 4 : 3))
    return Error{"unsupported image format"};
  return Pixbuf(GDK_PIXBUF(g_object_ref(pb)));
}

// The X analogue of a large-icon metric is the window manager's WM_ICON_SIZE on the root
// window (ICCCM 4.1.3.2): the largest size it lists. Without one (most window managers set
// none, and there is no X display off X11) the metric is 0, so the default of 32 applies.
// GTK is not up yet on the thread that asks, so this is a connection of its own.
Metric wm_icon_size() {
  Metric m;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return m;
  XIconSize* sizes = nullptr;
  int count = 0;
  if (XGetIconSizes(dpy, DefaultRootWindow(dpy), &sizes, &count) && sizes) {
    for (int i = 0; i < count; ++i) {
      m.width = std::max(m.width, sizes[i].max_width);
      m.height = std::max(m.height, sizes[i].max_height);
    }
    XFree(sizes);
  }
  XCloseDisplay(dpy);
  return m;
}

class PixbufSource : public PixelSource {
 public:
  explicit PixbufSource(IconImages images) : images_(images) {}

  Metric large_icon_metric() override { return wm_icon_size(); }

  Result<Bgra> colour(Size size) override {
    auto pb = scaled(size);
    if (!pb) return Error{pb.error()};
    return read(pb.value().get(), [](const guchar* p, bool alpha, guchar* out) {
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = alpha ? p[3] : 0;
    });
  }

  // Images carry their transparency in alpha, so the mask is opaque where alpha is not 0
  // and everywhere in an image without an alpha channel.
  Result<Bgra> mask(Size size) override {
    auto pb = scaled(size);
    if (!pb) return Error{pb.error()};
    return read(pb.value().get(), [](const guchar* p, bool alpha, guchar* out) {
      guchar v = alpha && p[3] == 0 ? 255 : 0;
      out[0] = out[1] = out[2] = v;
      out[3] = 0;
    });
  }

 private:
  // The best-fitting image at exactly `size`; kept, since mask() asks for the same again.
  Result<Pixbuf> scaled(Size size) {
    if (cached_ && cached_size_ == size) return Pixbuf(GDK_PIXBUF(g_object_ref(cached_.get())));
    if (size.width == 0 || size.height == 0 || size.width > kMaxSide || size.height > kMaxSide)
      return Error{"unsupported icon size"};
    std::vector<Size> sizes;
    for (const auto& img : images_) sizes.push_back({img.width, img.height});
    auto best = best_image(sizes, size);
    if (!best) return Error{"the executable carries no icon images"};
    auto decoded = decode_png(images_[*best]);
    if (!decoded) return decoded;
    Pixbuf pb = std::move(decoded.value());
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    if (gdk_pixbuf_get_width(pb.get()) != w || gdk_pixbuf_get_height(pb.get()) != h) {
      pb.reset(gdk_pixbuf_scale_simple(pb.get(), w, h, GDK_INTERP_HYPER));
      if (!pb) return Error{"the image cannot be scaled"};
    }
    cached_.reset(GDK_PIXBUF(g_object_ref(pb.get())));
    cached_size_ = size;
    return pb;
  }

  template <class Convert>
  static Bgra read(GdkPixbuf* pb, Convert convert) {
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb), channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* pixels = gdk_pixbuf_read_pixels(pb);
    Bgra out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        convert(pixels + std::size_t(y) * stride + std::size_t(x) * channels, alpha,
                &out[(std::size_t(y) * w + x) * 4]);
    return out;
  }

  IconImages images_;
  Pixbuf cached_;
  Size cached_size_;
};

}  // namespace

std::unique_ptr<PixelSource> make_pixel_source(IconImages images) {
  return std::make_unique<PixbufSource>(images);
}

}  // namespace shell::icon
