#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "shell/app.hpp"
#include "shell/icon/icon_images.hpp"
#include "shell/ipc/capability_set.hpp"
#include "shell/plugin.hpp"

// What the application is assembled from, besides its bundle and configuration.
struct AppParts {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;  // initialised in this order
  shell::CommandDispatcher dispatcher;
  shell::SetupHook setup;
  shell::IconImages icons;                              // the default window icon's source
  std::function<void(shell::CapabilitySet&)> grant;     // more grants after the defaults, or none
};

// The application's own parts.
AppParts app_parts();

// Builds the context on the context thread, then the application from the parts, and runs it;
// the process ends inside.
[[noreturn]] void run_app(AppParts parts);

// Runs the application from its own parts.
[[noreturn]] void app_main();
