#pragma once
// A window icon as plain pixels, and the pixel sizes and layout the icon is made from.
#include <cstdint>
#include <vector>

namespace shell {

// width × height pixels, rows from the top, each red, green, blue, alpha (not premultiplied).
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

}  // namespace shell

namespace shell::icon {

struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The large-icon size as the platform reports it; 0 or less when it reports none.
struct Metric {
  int width = 0, height = 0;
};

// 32-bit pixels as system bitmaps hold them: blue, green, red, alpha; rows from the top.
using Bgra = std::vector<std::uint8_t>;

}  // namespace shell::icon
