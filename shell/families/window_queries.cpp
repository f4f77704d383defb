/*
 * Turns window and monitor facts into the JSON that pages receive. Points become {x, y}, sizes
 * become {width, height}, and monitors carry their name, position, size, work area and scale
 * factor. costly_facts_for and answer_window_query are paired by command name: the first tells the
 * backend which expensive facts to gather, and the second picks the answer from them.
 */
#include "shell/families/window_queries.hpp"

namespace shell {
namespace {

nlohmann::json point(PixelPoint p) { return {{"x", p.x}, {"y", p.y}}; }
nlohmann::json size(PixelSize s) { return {{"width", s.width}, {"height", s.height}}; }

}  // namespace

nlohmann::json monitor_json(const MonitorFacts& m) {
  return {{"name", m.name},
          {"position", point(m.position)},
          {"size", size(m.size)},
          {"workArea", {{"position", point(m.work_position)}, {"size", size(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}

CostlyFacts costly_facts_for(std::string_view c) {
  CostlyFacts f;
  // outer_size counts as placement alongside the two positions, while inner_size does not. Every
  // other command asks for nothing costly.
  f.placement = c == "inner_position" || c == "outer_position" || c == "outer_size";
  f.cursor = c == "cursor_position";
  f.monitor = c == "current_monitor";
  return f;
}

std::optional<nlohmann::json> answer_window_query(std::string_view c, const WindowFacts& f) {
  if (c == "title") return f.title;
  if (c == "theme") return f.dark_theme ? "dark" : "light";
  if (c == "scale_factor") return f.scale_factor;
  if (c == "inner_position") return point(f.inner_position);
  if (c == "outer_position") return point(f.outer_position);
  if (c == "inner_size") return size(f.inner_size);
  if (c == "outer_size") return size(f.outer_size);
  if (c == "cursor_position") return point(f.cursor_position);
  // A window with no known monitor answers null.
  if (c == "current_monitor") return f.monitor ? monitor_json(*f.monitor) : nlohmann::json();
  if (c == "webview_position") return point(f.webview_position);
  if (c == "webview_size") return size(f.webview_size);
  // The boolean queries map names to WindowFacts members through member pointers: one table
  // instead of a branch for each flag.
  struct Flag {
    std::string_view name;
    bool WindowFacts::*value;
  };
  static constexpr Flag kFlags[] = {
      {"is_always_on_top", &WindowFacts::always_on_top}, {"is_closable", &WindowFacts::closable},
      {"is_decorated", &WindowFacts::decorated},         {"is_enabled", &WindowFacts::enabled},
      {"is_focused", &WindowFacts::focused},             {"is_fullscreen", &WindowFacts::fullscreen},
      {"is_maximizable", &WindowFacts::maximizable},     {"is_maximized", &WindowFacts::maximized},
      {"is_minimizable", &WindowFacts::minimizable},     {"is_minimized", &WindowFacts::minimized},
      {"is_resizable", &WindowFacts::resizable},         {"is_visible", &WindowFacts::visible},
  };
  for (const auto& flag : kFlags)
    if (flag.name == c) return f.*flag.value;
  return std::nullopt;
}

}  // namespace shell
