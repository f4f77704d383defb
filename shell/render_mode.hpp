// Which rendering path the web view takes, decided from what the machine offers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

// What the machine tells about its graphics, gathered by the platform backend.
struct GpuFacts {
  // Kernel driver of each DRM render node (/dev/dri/renderD*); "" where it could not be read.
  std::vector<std::string> render_node_drivers;
  // The GL renderer string, where one is known (it is not queried at start: that costs a GL set-up).
  std::optional<std::string> gl_renderer;
  // The user forces software GL (LIBGL_ALWAYS_SOFTWARE).
  bool software_gl_forced = false;
};

enum class RenderMode {
  gpu,       // the engine's default: GL compositing, buffers shared through DMA-BUF
  software,  // no GL in the engine: pages painted on the CPU into shared memory
};

// Software when no render node belongs to a real GPU, when the GL renderer is a software
// rasteriser, or when software GL is forced; the engine's default everywhere else.
RenderMode choose_render_mode(const GpuFacts& facts);

}  // namespace shell
