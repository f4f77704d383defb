#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "shell/zoom_steps.hpp"
#include "tests/host/unit/fixture.hpp"

namespace {

TEST(ZoomSteps, TheIndicatorsOwnList) {
  // The indicator names the step nearest to the page's zoom; the view must land on its steps.
  const std::string js = fixture::read(std::string(VELMOR_DIST_DIR) + "/assets/qv-zoomhud.js");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(js, m, std::regex(R"(var LV = \[([0-9, ]+)\];)")));
  std::vector<int> lv;
  const std::string list = m[1];
  const std::regex number("[0-9]+");
  for (std::sregex_iterator it(list.begin(), list.end(), number), end; it != end; ++it)
    lv.push_back(std::stoi(it->str()));
  EXPECT_EQ(lv, std::vector<int>(shell::kZoomSteps.begin(), shell::kZoomSteps.end()));
}

TEST(ZoomSteps, Table) {
  struct Case {
    double from;
    int direction;
    double to;
  };
  const Case cases[] = {
      {1.0, +1, 1.1},   {1.1, +1, 1.15},  {1.15, +1, 1.25}, {4.0, +1, 5.0},
      {1.0, -1, 0.9},   {0.9, -1, 0.85},  {0.5, -1, 0.33},  {0.33, -1, 0.25},
      // the ends hold
      {5.0, +1, 5.0},   {0.25, -1, 0.25},
      // beyond the ends: back onto the list, or no further out
      {6.0, -1, 5.0},   {6.0, +1, 6.0},   {0.2, +1, 0.25},  {0.2, -1, 0.2},
      // between two steps: the nearer step in that direction
      {0.97, +1, 1.0},  {0.97, -1, 0.9},  {1.12, -1, 1.1},  {1.12, +1, 1.15},
      // what the view hands back is not exact
      {1.1000000001, +1, 1.15}, {1.0999999999, -1, 1.0}, {0.6300000001, -1, 0.5},
      // no direction: no change
      {1.0, 0, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(shell::next_zoom_step(c.from, c.direction), c.to) << c.from << " " << c.direction;
}

}  // namespace
