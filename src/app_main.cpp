#include "src/app_main.hpp"

#include <memory>

#include "shell/app.hpp"
#include "shell/runtime/fail_fast.hpp"
#include "shell/plugins/opener.hpp"
#include "src/build_context.hpp"
#include "shell/runtime/context_thread.hpp"
#include "src/dispatch_command.hpp"
#include "src/setup_main_window.hpp"

#ifdef VELMOR_PROBE
#include "tests/host/probe/probe_plugin.hpp"
#endif

extern const shell::AssetTableData velmor_bundle;

void app_main() {
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<shell::LinkOpener>());
#ifdef VELMOR_PROBE
  builder.plugin(std::make_unique<probe::ProbePlugin>());
#endif
#ifdef VELMOR_PROBE
  builder.invoke_handler(dispatcher_with(probe::fetch_options()));
#else
  builder.invoke_handler(dispatch_command);
#endif
  builder.setup(setup_main_window);

#ifdef VELMOR_PROBE
  shell::IconImages icons = probe::icon_images(velmor_icon_images);
#else
  shell::IconImages icons = velmor_icon_images;
#endif
  shell::AppContext context =
      run_on_context_thread([icons] { return build_context(velmor_bundle, icons); });
#ifdef VELMOR_PROBE
  probe::grant_probe_commands(context.capabilities);
#endif

  auto app = builder.build(std::move(context));
  if (!app) shell::fail_fast("Velmor App konnte nicht gestartet werden: " + app.error());
  app.value()->run();
}
