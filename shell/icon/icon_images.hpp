#pragma once
// The application's own icon images, compiled into the executable by the build.
#include <cstddef>
#include <cstdint>
#include <span>

namespace shell {

struct IconImage {
  std::uint32_t width, height;
  const unsigned char* png;  // 8-bit RGBA PNG
  std::size_t size;
};

using IconImages = std::span<const IconImage>;

}  // namespace shell
