/*
 * Assembles the application and starts it. app_parts collects the link opener plugin, the command
 * dispatcher, the setup hook and the icon images. run_app hands plugins to the builder in list
 * order, builds the context on the context thread, applies optional extra grants, then builds and
 * runs the application; app_main chains the two.
 */
#include "src/app_main.hpp"

#include <memory>

#include "shell/plugins/opener.hpp"
#include "shell/runtime/context_thread.hpp"
#include "shell/runtime/fail_fast.hpp"
#include "src/build_context.hpp"
#include "src/dispatch_command.hpp"
#include "src/setup_main_window.hpp"

extern const shell::AssetTableData velmor_bundle;

AppParts app_parts() {
  AppParts parts;
  parts.plugins.push_back(std::make_unique<shell::LinkOpener>());
  parts.dispatcher = dispatch_command;
  parts.setup = setup_main_window;
  parts.icons = velmor_icon_images;
  return parts;
}

void run_app(AppParts parts) {
  shell::AppBuilder builder;
  for (auto& plugin : parts.plugins) builder.plugin(std::move(plugin));
  builder.invoke_handler(std::move(parts.dispatcher));
  builder.setup(std::move(parts.setup));

  // The icons are captured by value, so the lambda carries its own copy to the context thread.
  shell::AppContext context = run_on_context_thread(
      [icons = parts.icons] { return build_context(velmor_bundle, icons); });
  // Grants run after the defaults and before build, so they are in the context the application is
  // built from.
  if (parts.grant) parts.grant(context.capabilities);

  auto app = builder.build(std::move(context));
  // The builder's error text is appended to the start-up failure message.
  if (!app) shell::fail_fast("Velmor App konnte nicht gestartet werden: " + app.error());
  app.value()->run();
}

void app_main() { run_app(app_parts()); }
