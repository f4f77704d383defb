// The probe executable: the application as shipped, with the probe plugin added, its commands
// granted to every page, the exchange sent to a test hub and, on request, broken icon images.
#include <memory>

#include "shell/runtime/thread_guard.hpp"
#include "src/app_main.hpp"
#include "src/dispatch_command.hpp"
#include "tests/host/probe/probe_plugin.hpp"

int main() {
  install_thread_guard("main");
  AppParts parts = app_parts();
  parts.plugins.push_back(std::make_unique<probe::ProbePlugin>());
  parts.dispatcher = dispatcher_with(probe::fetch_options());
  parts.icons = probe::icon_images(parts.icons);
  parts.grant = probe::grant_probe_commands;
  run_app(std::move(parts));
}
