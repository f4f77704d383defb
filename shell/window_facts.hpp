#pragma once
// What the backend reports about a window, its web view and the monitors, in physical pixels.
#include <optional>
#include <string>

namespace shell {

struct PixelPoint {
  int x = 0, y = 0;
};

struct PixelSize {
  int width = 0, height = 0;
};

struct MonitorFacts {
  std::string name;
  PixelPoint position;
  PixelSize size;
  PixelPoint work_position;
  PixelSize work_size;
  double scale_factor = 1;
};

// The facts that cost a trip to the display server, read only when asked for.
struct CostlyFacts {
  bool placement = false;  // positions and the outer size
  bool cursor = false;
  bool monitor = false;
};

struct WindowFacts {
  std::string title;
  bool dark_theme = false;
  double scale_factor = 1;
  PixelPoint inner_position, outer_position;
  PixelSize inner_size, outer_size;
  PixelPoint cursor_position;  // relative to the desktop
  std::optional<MonitorFacts> monitor;
  PixelPoint webview_position;  // inside the window
  PixelSize webview_size;
  bool always_on_top = false, closable = true, decorated = true, enabled = true, focused = false,
       fullscreen = false, maximizable = true, maximized = false, minimizable = true,
       minimized = false, resizable = true, visible = false;
};

}  // namespace shell
