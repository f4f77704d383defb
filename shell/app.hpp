#pragma once
// The application: builder, handle, windows, and the event loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/context.hpp"
#include "shell/ipc/invoke.hpp"
#include "shell/plugin.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace shell {

struct AppState;
class App;

// Takes a call that names no plugin; true when taken (it then owns the responder),
// false when there is no such command (the call must be left untouched).
using CommandDispatcher = std::function<bool(Invoke&)>;
using SetupHook = std::function<Result<void>(App&)>;

// A cheap, copyable reference to the running application.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

  const AppContext& context() const;
  Plugin* plugin(std::string_view name) const;
  template <class T>
  T* plugin(std::string_view name) const {
    return dynamic_cast<T*>(plugin(name));
  }
  // Creates a window with its web view now; main thread only.
  Result<void> create_window(WindowConfig config) const;
  // Closes a window as its close button would; false when there is no such window.
  bool close_window(const std::string& label) const;
  // The window's title as the window system has it, or nothing.
  std::optional<std::string> window_title(const std::string& label) const;
  // Whether a page's call in the window may start a desktop program for target now; a yes
  // counts against the window's launches. Main thread only (false elsewhere).
  bool admit_launch(const std::string& label, const std::string& target) const;

  // Runs fn on the main thread (at once when called there); callable from any thread.
  void post(std::function<void()> fn) const;

 private:
  std::shared_ptr<AppState> state_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  AppHandle handle() const { return AppHandle(state_); }
  // Runs the event loop on this thread and exits the process with its exit code.
  [[noreturn]] void run();

 private:
  std::shared_ptr<AppState> state_;
};

class AppBuilder {
 public:
  AppBuilder();
  AppBuilder& plugin(std::unique_ptr<Plugin> p);
  AppBuilder& invoke_handler(CommandDispatcher dispatcher);
  AppBuilder& setup(SetupHook hook);
  // Creates the event loop (only on the thread that started the process) and initialises
  // the plugins in the order they were added.
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandDispatcher dispatcher_;
  SetupHook setup_;
};

class WindowBuilder {
 public:
  WindowBuilder(AppHandle app, std::string label, std::string page);
  WindowBuilder& title(std::string t);
  WindowBuilder& inner_size(double w, double h);
  WindowBuilder& min_inner_size(double w, double h);
  WindowBuilder& maximized(bool m);
  WindowBuilder& background_color(Rgba c);
  WindowBuilder& initialization_script(std::string js);
  WindowBuilder& on_navigation(NavigationHandler h);
  Result<void> build();

 private:
  AppHandle app_;
  WindowConfig cfg_;
};

}  // namespace shell
