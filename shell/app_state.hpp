#pragma once
// The application's state, shared by the handle, the backend and the call router.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/app.hpp"
#include "shell/families/resource_table.hpp"
#include "shell/platform.hpp"

namespace shell {

struct AppState {
  std::optional<AppContext> context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandDispatcher dispatcher;
  SetupHook setup;  // taken out and run once when the loop is ready
  std::unique_ptr<Backend> backend;
  std::weak_ptr<AppState> self;
  std::mutex acl_lock;  // held around each access decision
  ResourceTable resources;  // what the built-in families hold for pages

  // Routes a page-to-host call to a plugin or to the dispatcher; answers "not found".
  void route(Invoke call);
  // The loop is ready: create the configured windows, then run the set-up hook.
  void on_ready();
  // Injected into every main-frame document, in this order.
  std::vector<std::string> page_scripts() const;
};

}  // namespace shell
