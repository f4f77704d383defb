#pragma once
// A window icon as plain pixels.
#include <cstdint>
#include <vector>

namespace shell {

// width × height pixels, rows from the top, each red, green, blue, alpha (not premultiplied).
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

}  // namespace shell
