#pragma once
// A plugin: its own page script and commands that pages call as "plugin:<name>|<command>".
#include <string>
#include <string_view>

#include "shell/ipc/invoke.hpp"
#include "shell/result.hpp"

namespace shell {

class AppHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs once while the application is built, after the event loop exists.
  virtual Result<void> initialize(AppHandle&) { return {}; }
  // Injected into the main frame of every page before the page's own scripts.
  virtual std::string page_script() const { return {}; }
  // False when the plugin has no such command; then the call must be left untouched.
  virtual bool handle(std::string_view /*command*/, Invoke& /*call*/) { return false; }
};

}  // namespace shell
