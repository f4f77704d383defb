#pragma once
// The steps the web view's page zoom moves through: the zoom indicator's own list, so the
// indicator always lands on the step the view is at.
#include <array>

namespace shell {

inline constexpr std::array<int, 20> kZoomSteps = {25,  33,  50,  63,  67,  75,  80,
                                                   85,  90,  100, 110, 115, 125, 150,
                                                   175, 200, 250, 300, 400, 500};

// The zoom factor (1.0 is 100 %) one step above (direction > 0) or below (direction < 0) the
// given one; the same factor at either end of the list. A factor between two steps moves to
// the nearer step in that direction.
double next_zoom_step(double factor, int direction);

}  // namespace shell
