/*
 * Holds the application's shared state in one AppState that App, AppHandle and each window reach
 * through a shared pointer. AppBuilder::build checks the thread, fills that state, starts the
 * backend, appends the built-in command families and then initialises the builder's own plugins.
 * When the backend reports readiness, AppState::on_ready creates the configured windows and runs
 * the setup hook once. Window creation and launch admission are tied to the main thread, while
 * post lets any thread hand work to it.
 */
#include "shell/app.hpp"

#include <cstdlib>
#include <span>

#include "shell/app_state.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/runtime/fail_fast.hpp"
#include "shell/runtime/main_thread.hpp"

extern const char shell_bridge_js[];

namespace shell {

const AppContext& AppHandle::context() const { return *state_->context; }

Plugin* AppHandle::plugin(std::string_view name) const {
  // Linear search that returns the first plugin with this name, built-in families included, since
  // build appends them to the same list.
  for (auto& p : state_->plugins)
    if (p->name() == name) return p.get();
  return nullptr;
}

Result<void> AppHandle::create_window(WindowConfig config) const {
  if (!is_main_thread()) return Error{"windows can only be created on the main thread"};
  // A window with no icon of its own takes the context's default icon.
  if (!config.icon) config.icon = state_->context->default_window_icon;
  return state_->backend->create_window(config);
}

bool AppHandle::close_window(const std::string& label) const {
  return state_->backend->close_window(label);
}

std::optional<std::string> AppHandle::window_title(const std::string& label) const {
  return state_->backend->window_title(label);
}

bool AppHandle::admit_launch(const std::string& label, const std::string& target) const {
  // Short-circuit: off the main thread the backend is never asked, so nothing counts against the
  // window's launches.
  return is_main_thread() && state_->backend->admit_launch(label, target);
}

void AppHandle::post(std::function<void()> fn) const { state_->backend->post(std::move(fn)); }

void App::run() {
  int code = state_->backend->run();
  // The backend's exit code becomes the process's, so run never returns to its caller.
  std::exit(code);
}

AppBuilder::AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandDispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(AppContext context) {
  if (!is_main_thread())
    return Error{"the event loop can only be created on the thread that started the process"};
  auto state = std::make_shared<AppState>();
  // A weak self-reference lets on_ready make handles and an App that share this state without the
  // state owning itself.
  state->self = state;
  state->context.emplace(std::move(context));
  state->plugins = std::move(plugins_);
  state->dispatcher = std::move(dispatcher_);
  state->setup = std::move(setup_);
  state->backend = make_backend();
  // The backend is started before the families are made, because they take it; on failure the
  // half-built state is dropped.
  if (auto r = state->backend->init(*state); !r) return Error{r.error()};
  // Counted before the families are appended, so the span below covers only the builder's plugins,
  // in the order they were added.
  const std::size_t own_plugins = state->plugins.size();
  for (auto& family : make_builtin_families(*state->context, *state->backend, state->resources))
    state->plugins.push_back(std::move(family));
  AppHandle handle(state);
  // The built-in families need no set-up; the builder's plugins are initialised last.
  for (auto& p : std::span(state->plugins).first(own_plugins))
    if (auto r = p->initialize(handle); !r)
      return Error{"plugin " + std::string(p->name()) + " failed to initialize: " + r.error()};
  return std::make_unique<App>(state);
}

std::vector<std::string> AppState::page_scripts() const {
  std::vector<std::string> out{shell_bridge_js};
  for (auto& p : plugins)
    if (auto s = p->page_script(); !s.empty()) out.push_back(std::move(s));
  return out;
}

void AppState::on_ready() {
  AppHandle handle(self.lock());
  // Configured windows come first, so the setup hook already finds them; any failure ends the
  // process.
  for (auto& w : context->config.windows)
    if (auto r = handle.create_window(w); !r) fail_fast("Failed to setup app: " + r.error());
  if (!setup) return;
  // Moved out and cleared so the hook runs at most once, even if on_ready is reached again.
  auto hook = std::move(setup);
  setup = nullptr;
  App app(self.lock());
  if (auto r = hook(app); !r)
    fail_fast("Failed to setup app: error encountered during setup hook: " + r.error());
}

WindowBuilder::WindowBuilder(AppHandle app, std::string label, std::string page)
    : app_(std::move(app)) {
  cfg_.label = std::move(label);
  cfg_.page = std::move(page);
}

WindowBuilder& WindowBuilder::title(std::string t) {
  cfg_.title = std::move(t);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(double w, double h) {
  cfg_.inner_size = {w, h};
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(double w, double h) {
  cfg_.min_width = w;
  cfg_.min_height = h;
  return *this;
}
WindowBuilder& WindowBuilder::maximized(bool m) {
  cfg_.maximized = m;
  return *this;
}
WindowBuilder& WindowBuilder::background_color(Rgba c) {
  cfg_.background = c;
  return *this;
}
WindowBuilder& WindowBuilder::initialization_script(std::string js) {
  cfg_.init_scripts.push_back(std::move(js));
  return *this;
}
WindowBuilder& WindowBuilder::on_navigation(NavigationHandler h) {
  cfg_.on_navigation = std::move(h);
  return *this;
}
// The config is moved out, so the builder is spent after this call.
Result<void> WindowBuilder::build() { return app_.create_window(std::move(cfg_)); }

}  // namespace shell
