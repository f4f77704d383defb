/*
 * Builds the "window" and "webview" command families on a Backend. Most window commands are
 * read-only queries: query() asks the backend for the target window's facts, gathering only the
 * costly facts that command needs, and answer_window_query turns them into JSON. The monitor
 * commands read the backend's monitor list on every call. The remaining commands list windows or
 * toggle a window's maximized state or its developer tools. Every handler holds the backend by
 * reference, so the backend must outlive both families.
 */
#include "shell/platform.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/families/command_family.hpp"
#include "shell/families/window_queries.hpp"

namespace shell {
namespace {

// The window a call names with `label`, else the calling one.
std::string target(const Invoke& call) {
  const std::string* label = text_arg(call, "label");
  return label ? *label : call.window;
}

CommandFamily::Handler query(Backend& b, std::string_view command) {
  return [&b, command](Invoke& call) {
    // Costly facts are chosen by command name, so a command such as "title" never pays for a
    // cursor or monitor lookup.
    auto facts = b.window_facts(target(call), costly_facts_for(command));
    if (!facts) return call.responder.reject("window not found");
    // Every name registered through query in this file is one that answer_window_query answers.
    // Any name added to these lists needs a matching answer there.
    call.responder.resolve(*answer_window_query(command, *facts));
  };
}

}  // namespace

// Queries that read one window's facts, shared with the web-view family's position and size.
std::unique_ptr<Plugin> make_window_family(Backend& b) {
  std::vector<std::pair<std::string_view, CommandFamily::Handler>> commands;
  // The names are string_views over literals, so they stay valid for as long as the handlers live.
  for (std::string_view c :
       {"title", "theme", "scale_factor", "inner_position", "outer_position", "inner_size",
        "outer_size", "cursor_position", "current_monitor", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
        "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible"})
    commands.emplace_back(c, query(b, c));
  // Nothing is cached; each call reads the backend's current monitors.
  auto monitors = [&b] {
    nlohmann::json list = nlohmann::json::array();
    for (auto& m : b.monitors()) list.push_back(monitor_json(m));
    return list;
  };
  commands.emplace_back("primary_monitor", [monitors](Invoke& call) {
    auto list = monitors();
    // The first monitor in the backend's list is reported as primary. With no monitors, the answer
    // is null.
    call.responder.resolve(list.empty() ? nlohmann::json() : list[0]);
  });
  commands.emplace_back("available_monitors", [monitors](Invoke& call) { call.responder.resolve(monitors()); });
  commands.emplace_back("monitor_from_point", [&b](Invoke& call) {
    // For non-object arguments both lookups yield end(), so the check below rejects the call.
    auto x = call.args.is_object() ? call.args.find("x") : call.args.end();
    auto y = call.args.is_object() ? call.args.find("y") : call.args.end();
    if (x == call.args.end() || y == call.args.end() || !x->is_number() || !y->is_number())
      return call.responder.reject(invalid_arg("x", "monitor_from_point", "two numbers x and y"));
    double px = *x, py = *y;
    // Bounds are half-open: for a monitor at x 0 with width 1920, x = 1920 falls outside it. The
    // first match wins, and a point on no monitor answers null.
    for (auto& m : b.monitors())
      if (px >= m.position.x && px < m.position.x + m.size.width && py >= m.position.y &&
          py < m.position.y + m.size.height)
        return call.responder.resolve(monitor_json(m));
    call.responder.resolve(nullptr);
  });
  commands.emplace_back("get_all_windows", [&b](Invoke& call) { call.responder.resolve(b.window_labels()); });
  commands.emplace_back("internal_toggle_maximize", [&b](Invoke& call) {
    if (!b.toggle_maximized(target(call))) return call.responder.reject("window not found");
    call.responder.resolve(nullptr);
  });
  return std::make_unique<CommandFamily>("window", std::move(commands));
}

std::unique_ptr<Plugin> make_webview_family(Backend& b) {
  std::vector<std::pair<std::string_view, CommandFamily::Handler>> commands;
  // One web view per window, under the window's label.
  commands.emplace_back("get_all_webviews", [&b](Invoke& call) {
    nlohmann::json list = nlohmann::json::array();
    // windowLabel repeats the label, since each window has exactly one view.
    for (auto& label : b.window_labels()) list.push_back({{"label", label}, {"windowLabel", label}});
    call.responder.resolve(list);
  });
  commands.emplace_back("webview_position", query(b, "webview_position"));
  commands.emplace_back("webview_size", query(b, "webview_size"));
  commands.emplace_back("internal_toggle_devtools", [&b](Invoke& call) {
    // This looks up a window by label just as the maximize toggle does, but reports its failure as
    // a missing webview.
    if (!b.toggle_devtools(target(call))) return call.responder.reject("webview not found");
    call.responder.resolve(nullptr);
  });
  return std::make_unique<CommandFamily>("webview", std::move(commands));
}

}  // namespace shell
