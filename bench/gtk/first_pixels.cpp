// Watches the X screen and prints the time (ms since the epoch) at which a page first shows:
// the first grab in which the screen below its top strip (where a browser draws its own title
// bar) holds more than a handful of colours. A window's plain background never does.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unordered_set>

namespace {

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr int kTop = 64;         // rows skipped at the top
constexpr int kStep = 4;         // every 4th pixel in each direction
constexpr size_t kColours = 24;  // more than this: a page is on screen

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "first_pixels: cannot open display\n");
    return 1;
  }
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes attr;
  XGetWindowAttributes(dpy, root, &attr);
  const long long end = now_ms() + 120'000;
  while (now_ms() < end) {
    const long long t = now_ms();
    XImage* img = XGetImage(dpy, root, 0, kTop, attr.width, attr.height - kTop, AllPlanes, ZPixmap);
    std::unordered_set<unsigned long> seen;
    for (int y = 0; img && y < img->height && seen.size() <= kColours; y += kStep)
      for (int x = 0; x < img->width && seen.size() <= kColours; x += kStep)
        seen.insert(XGetPixel(img, x, y));
    if (img) XDestroyImage(img);
    if (seen.size() > kColours) {
      std::printf("%lld\n", t);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "first_pixels: nothing shown within 120 s\n");
  return 1;
}
