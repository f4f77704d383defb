/*
 * Chooses software rendering from the GPU facts, checked in order: forced software GL first, then
 * the render nodes, then the GL renderer string. Driver names must match exactly and renderer
 * strings by substring, both ignoring case.
 */
#include "shell/render_mode.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Kernel drivers that offer a render node without any GPU behind it.
bool is_virtual_driver(const std::string& driver) {
  constexpr std::array<std::string_view, 2> kVirtual = {"vgem", "vkms"};
  const std::string d = lower(driver);
  return std::find(kVirtual.begin(), kVirtual.end(), d) != kVirtual.end();
}

// Renderer strings of Mesa's and others' CPU rasterisers.
bool is_software_renderer(const std::string& renderer) {
  constexpr std::array<std::string_view, 6> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "basic render driver"};
  const std::string r = lower(renderer);
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view s) { return r.find(s) != std::string::npos; });
}

}  // namespace

RenderMode choose_render_mode(const GpuFacts& facts) {
  if (facts.software_gl_forced) return RenderMode::software;
  // An empty list has no real GPU. An unreadable driver "" is not in the virtual list, so it
  // counts as one: {"vkms", ""} gives gpu.
  const bool gpu = std::any_of(facts.render_node_drivers.begin(), facts.render_node_drivers.end(),
                               [](const std::string& d) { return !is_virtual_driver(d); });
  if (!gpu) return RenderMode::software;
  // An unknown renderer does not force software; "Mesa llvmpipe" does, since it contains
  // "llvmpipe".
  if (facts.gl_renderer && is_software_renderer(*facts.gl_renderer)) return RenderMode::software;
  return RenderMode::gpu;
}

}  // namespace shell
