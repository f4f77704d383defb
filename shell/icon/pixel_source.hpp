#pragma once
// Where the default window icon's pixels come from: the platform's icon metric and the
// executable's own images, loaded and scaled as the platform does it.
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/icon/icon_images.hpp"
#include "shell/result.hpp"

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

class PixelSource {
 public:
  virtual ~PixelSource() = default;
  virtual Metric large_icon_metric() = 0;
  // The best-fitting image of the icon, scaled to exactly `size`. An image without an alpha
  // channel comes with every alpha byte 0.
  virtual Result<Bgra> colour(Size size) = 0;
  // The same icon's mask at `size`: the first byte of a pixel is 0 (black) where it is opaque.
  virtual Result<Bgra> mask(Size size) = 0;
};

// The platform's source over the given images.
std::unique_ptr<PixelSource> make_pixel_source(IconImages images);

}  // namespace shell::icon
