/*
 * Checks choose_render_mode against a table of GpuFacts, each made of the render-node driver
 * names, an optional GL renderer string and a flag that forces software rendering.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/render_mode.hpp"

namespace {

using shell::GpuFacts;
using shell::RenderMode;

TEST(RenderMode, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> drivers;
    std::optional<std::string> renderer;
    bool forced;
    RenderMode mode;
  };
  const auto gpu = RenderMode::gpu;
  const auto sw = RenderMode::software;
  // Software is chosen when forced, when there is no render node, when every driver is virtual
  // (vgem or vkms, in any case), or when the renderer names a software rasteriser in any case.
  // Otherwise the GPU path stays, even with an unreadable empty driver name or an empty renderer.
  const Case cases[] = {
      // A real GPU keeps the engine's default path.
      {"intel", {"i915"}, std::nullopt, false, gpu},
      {"amd", {"amdgpu"}, std::nullopt, false, gpu},
      {"nvidia, proprietary", {"nvidia"}, std::nullopt, false, gpu},
      {"nouveau with its GL", {"nouveau"}, "NV134", false, gpu},
      {"intel with its GL", {"i915"}, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, gpu},
      {"virgl in a VM", {"virtio_gpu"}, "virgl (AMD Radeon RX 6600)", false, gpu},
      {"two GPUs", {"i915", "nvidia"}, std::nullopt, false, gpu},
      {"a driver that could not be read", {""}, std::nullopt, false, gpu},
      {"a GPU beside a virtual node", {"vgem", "amdgpu"}, std::nullopt, false, gpu},
      // No GPU: no render node, or only virtual ones.
      {"no render node", {}, std::nullopt, false, sw},
      {"no render node, GL named", {}, "NVIDIA GeForce", false, sw},
      {"virtual GEM only", {"vgem"}, std::nullopt, false, sw},
      {"virtual KMS only, upper case", {"VKMS"}, std::nullopt, false, sw},
      // A software rasteriser behind a render node.
      {"llvmpipe", {"vmwgfx"}, "llvmpipe (LLVM 15.0.6, 256 bits)", false, sw},
      {"softpipe", {"virtio_gpu"}, "softpipe", false, sw},
      {"swrast", {"qxl"}, "Mesa DRI swrast", false, sw},
      {"software rasterizer", {"i915"}, "Software Rasterizer", false, sw},
      {"swiftshader", {"i915"}, "Google SwiftShader", false, sw},
      {"windows basic render driver", {"d3d12"}, "D3D12 (Microsoft Basic Render Driver)", false, sw},
      {"LLVMPIPE in capitals", {"i915"}, "LLVMPIPE", false, sw},
      // The user forces software GL.
      {"forced on a GPU", {"i915"}, std::nullopt, true, sw},
      {"forced without a GPU", {}, std::nullopt, true, sw},
      // An empty renderer string says nothing.
      {"empty renderer", {"i915"}, "", false, gpu},
  };
  for (const auto& c : cases) {
    // Fields go in declaration order: drivers, renderer, then the forced flag.
    GpuFacts facts{c.drivers, c.renderer, c.forced};
    EXPECT_EQ(shell::choose_render_mode(facts), c.mode) << c.what;
  }
}

}  // namespace
