#pragma once
// Windows with one web view, described before they exist.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/icon/icon.hpp"
#include "shell/url.hpp"

namespace shell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct LogicalSize {
  double width = 800, height = 600;
};

// What the web view tells of a navigation besides its address.
struct NavigationFacts {
  bool user_gesture = false;  // started by the user's own click or key
  // The window's clicks and key presses so far: navigations of one gesture share the count.
  std::uint64_t presses = 0;
};

class LaunchGate;

// Asked before each navigation; false cancels it. `launches` is the window's one gate for every
// program its navigations start (the browser, the mail or phone program): whatever the handler
// starts passes it, so that one press starts one program in all.
using NavigationHandler =
    std::function<bool(const Url&, const NavigationFacts&, LaunchGate& launches)>;

struct WindowConfig {
  std::string label;
  std::string page = "index.html";  // path inside the bundle
  std::string title;
  LogicalSize inner_size;
  std::optional<double> min_width, min_height;
  bool maximized = false;
  std::optional<Rgba> background;
  std::vector<std::string> init_scripts;  // main frame only, before the page's scripts
  NavigationHandler on_navigation;
  std::optional<Icon> icon;  // without one, the window gets the default window icon
};

}  // namespace shell
