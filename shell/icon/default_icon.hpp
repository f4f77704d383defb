#pragma once
// The default window icon, made once at start-up from a pixel source. Each step is a plain
// function of its inputs; make_default_icon runs them in order.
#include <cstddef>
#include <optional>
#include <span>

#include "shell/icon/icon.hpp"
#include "shell/platform.hpp"

namespace shell::icon {

// Larger icons are refused: the metric comes from outside the program.
inline constexpr std::uint32_t kMaxSide = 1024;

// The size to ask for: each side of the metric, or 32 where it is below 1.
Size icon_size(Metric metric);

// Which image of `sizes` to scale to `want`: the smallest that covers it, else the largest.
std::optional<std::size_t> best_image(std::span<const Size> sizes, Size want);

// The icon, or nothing when any step fails; failures are not reported.
std::optional<Icon> make_default_icon(PixelSource& source);

}  // namespace shell::icon
