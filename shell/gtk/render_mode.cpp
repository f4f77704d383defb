#include "shell/gtk/render_mode.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace shell {
namespace {

// The kernel driver behind a render node, from sysfs; "" when it cannot be read.
std::string driver_of(const char* node) {
  char* link = g_strdup_printf("/sys/class/drm/%s/device/driver", node);
  char* target = g_file_read_link(link, nullptr);
  g_free(link);
  std::string driver;
  if (target) {
    char* base = g_path_get_basename(target);
    driver = base;
    g_free(base);
    g_free(target);
  }
  return driver;
}

GpuFacts probe_gpu() {
  GpuFacts facts;
  if (GDir* dir = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir))
      if (g_str_has_prefix(name, "renderD")) facts.render_node_drivers.push_back(driver_of(name));
    g_dir_close(dir);
  }
  const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  facts.software_gl_forced = forced && *forced && g_strcmp0(forced, "0") != 0 &&
                             g_ascii_strcasecmp(forced, "false") != 0;
  return facts;
}

}  // namespace

RenderMode detect_render_mode() { return choose_render_mode(probe_gpu()); }

// In software mode GDK's GL set-up (a GLX screen on the software rasteriser) is skipped: the
// window only draws the frames that the web process paints into shared memory. GDK reads the
// switch once, in gtk_init; it is removed again so the engine's processes never see it, and a
// GDK_GL that the user set is left alone. The engine's DMA-BUF renderer, which would load the
// software rasteriser into this process only to find no GPU, is switched off for the same reason.
bool init_gtk(RenderMode mode) {
  const bool software = mode == RenderMode::software;
  const bool gl_off = software && !g_getenv("GDK_GL");
  if (gl_off) g_setenv("GDK_GL", "disable", TRUE);
  const bool ok = gtk_init_check(nullptr, nullptr);
  if (gl_off) g_unsetenv("GDK_GL");
  if (software) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  return ok;
}

// Without a GPU the engine's GL compositing runs on the software rasteriser: slow to start,
// heavy in memory and CPU. With acceleration off the web process paints on the CPU directly.
void apply_render_mode(RenderMode mode, WebKitWebView* view) {
  if (mode != RenderMode::software) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace shell
