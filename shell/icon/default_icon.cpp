/*
 * Picks the size for the default icon, chooses among image sizes, and turns a source's BGRA
 * pixels, with a mask where needed, into an RGBA Icon.
 */
#include "shell/icon/default_icon.hpp"

#include <algorithm>
#include <utility>

namespace shell::icon {
namespace {

// Whether any pixel has an alpha byte other than 0.
bool has_alpha(const Bgra& pixels) {
  for (std::size_t i = 3; i < pixels.size(); i += 4)
    if (pixels[i] != 0) return true;
  return false;
}

// Alpha from the mask: 255 where the mask pixel's first byte is 0 (black), else 0.
void alpha_from_mask(Bgra& pixels, const Bgra& mask) {
  std::size_t n = std::min(pixels.size(), mask.size()) / 4;
  for (std::size_t i = 0; i < n; ++i) pixels[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
}

// Blue, green, red, alpha into red, green, blue, alpha.
void bgra_to_rgba(Bgra& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace

Size icon_size(Metric metric) {
  // A side of 0 or less becomes 32, so a missing metric asks for 32 × 32.
  auto side = [](int v) { return v < 1 ? 32u : static_cast<std::uint32_t>(v); };
  return {side(metric.width), side(metric.height)};
}

std::optional<std::size_t> best_image(std::span<const Size> sizes, Size want) {
  auto area = [](Size s) { return std::uint64_t{s.width} * s.height; };
  std::optional<std::size_t> cover, largest;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const Size& s = sizes[i];
    // Strict comparisons keep the earlier of two images of equal area. With 16, 48 and 256 square,
    // a want of 32 gives index 1 and a want of 512, covered by none, index 2; empty sizes give
    // nothing.
    if (s.width >= want.width && s.height >= want.height && (!cover || area(s) < area(sizes[*cover])))
      cover = i;
    if (!largest || area(s) > area(sizes[*largest])) largest = i;
  }
  return cover ? cover : largest;
}

std::optional<Icon> make_default_icon(PixelSource& source) {
  Size size = icon_size(source.large_icon_metric());
  // The side check comes before the product, so bytes stays at most 1024 × 1024 × 4.
  if (size.width > kMaxSide || size.height > kMaxSide) return std::nullopt;
  const std::size_t bytes = std::size_t{size.width} * size.height * 4;

  auto colour = source.colour(size);
  if (!colour || colour.value().size() != bytes) return std::nullopt;
  Bgra pixels = std::move(colour.value());
  // A colour image whose alpha bytes are all 0 is treated as having no alpha channel, so its alpha
  // comes from the mask instead.
  if (!has_alpha(pixels)) {
    auto mask = source.mask(size);
    if (!mask) return std::nullopt;
    alpha_from_mask(pixels, mask.value());
  }
  bgra_to_rgba(pixels);
  return Icon{std::move(pixels), size.width, size.height};
}

}  // namespace shell::icon
