#include "shell/zoom_steps.hpp"

namespace shell {

double next_zoom_step(double factor, int direction) {
  // Factors the view hands back are not exact: within this of a step counts as on it.
  constexpr double kSlack = 1e-6;
  const double percent = factor * 100;
  if (direction > 0) {
    for (int step : kZoomSteps)
      if (step > percent + kSlack) return step / 100.0;
  } else if (direction < 0) {
    for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
      if (*it < percent - kSlack) return *it / 100.0;
  }
  return factor;
}

}  // namespace shell
