#pragma once
// What a platform backend provides to the platform-neutral shell.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "shell/window.hpp"
#include "shell/window_facts.hpp"

namespace shell {

struct AppState;

class Backend {
 public:
  virtual ~Backend() = default;
  // Creates the event loop on the calling thread.
  virtual Result<void> init(AppState& app) = 0;
  virtual Result<void> create_window(const WindowConfig& config) = 0;
  virtual bool close_window(const std::string& label) = 0;
  virtual std::optional<std::string> window_title(const std::string& label) = 0;
  // For the built-in families; main thread only.
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::optional<WindowFacts> window_facts(const std::string& label, CostlyFacts costly) = 0;
  virtual std::vector<MonitorFacts> monitors() = 0;  // the primary one first
  virtual bool toggle_maximized(const std::string& label) = 0;
  virtual bool toggle_devtools(const std::string& label) = 0;
  // Hands value (JSON text) to the page callback registered under id in the window's document.
  virtual bool call_page(const std::string& label, std::uint64_t callback, const std::string& value) = 0;
  // Runs fn on the loop's thread.
  virtual void post(std::function<void()> fn) = 0;
  // Runs the loop; calls on_ready once it is running; returns the loop's exit code.
  virtual int run() = 0;
};

std::unique_ptr<Backend> make_backend();
// Scheme and host under which the backend serves the bundle.
std::string backend_bundle_origin();

}  // namespace shell
