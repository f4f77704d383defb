/*
 * Builds the main window: titled with the package name, 1440 by 900 with a 960 by 600 minimum,
 * maximized, on a dark background, with the desktop addon script injected. Each navigation goes to
 * allow_navigation.
 */
#include "src/setup_main_window.hpp"

#include "shell/launch_gate.hpp"
#include "src/allow_navigation.hpp"
#include "src/build_context.hpp"

extern const char desktop_addon_js[];

shell::Result<void> setup_main_window(shell::App& app) {
  shell::AppHandle handle = app.handle();
  std::string title = handle.context().package_info.name;
  return shell::WindowBuilder(handle, kMainWindowLabel, "index.html")
      .title(std::move(title))
      .inner_size(1440, 900)
      .min_inner_size(960, 600)
      .maximized(true)
      .background_color({28, 28, 30, 255})
      .initialization_script(desktop_addon_js)
      .on_navigation([handle](const shell::Url& url, const shell::NavigationFacts& facts,
                              shell::LaunchGate& launches) {
        // The opener plugin is wrapped with this navigation's facts and launch gate before
        // allow_navigation gets it.
        shell::GatedOpener opener(launches, facts, *handle.plugin<shell::LinkOpener>("opener"));
        return allow_navigation(url, opener);
      })
      .build();
}
