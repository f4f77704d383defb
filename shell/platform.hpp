#pragma once
// The whole job of a platform backend: it implements everything declared here (shell/gtk/ does
// it for GTK 3 + WebKitGTK), and the rest of the program reaches the platform only through this
// file. Another backend implements this file and nothing more.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/icon/icon.hpp"
#include "shell/icon/icon_images.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"
#include "shell/window_facts.hpp"

namespace shell {

// The event loop, the windows and their web views.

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
  // Whether a page's call may start a desktop program for target (an address, a path) now: the
  // window's one launch gate judges it by the window's own presses, and a yes counts as a
  // launch. False for a window that does not exist. Main thread only.
  virtual bool admit_launch(const std::string& label, const std::string& target) = 0;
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

namespace shell::system {

// The desktop's own handlers for addresses and files. Neither waits for the desktop: done is
// called on the main loop's thread once it has answered (at once for a path that does not exist).

using Done = std::function<void(Result<void>)>;

// Opens the address with the user's default handler for its scheme.
void open_url(const std::string& url, Done done);
// Shows the file or folder selected in the file manager.
void reveal(const std::string& path, Done done);

// The user's well-known folders, by the names pages ask for them:
// "home", "desktop", "document", "download", "audio", "picture", "video", "public", "template",
// "config", "data", "local_data", "cache", "runtime", "temp", and the application's own
// "app_config", "app_data", "app_local_data", "app_cache", "app_log" (named after identifier).
// Nothing for another name or a folder the desktop does not have.
std::optional<std::string> known_directory(std::string_view name, std::string_view identifier);

// Encoded images (PNG, JPEG, ICO, ...) turned into RGBA pixels.
Result<Icon> decode_image(std::string_view bytes);
Result<Icon> load_image_file(const std::string& path);

}  // namespace shell::system

namespace shell::icon {

// Where the default window icon's pixels come from: the platform's icon metric and the
// executable's own images, loaded and scaled as the platform does it.
class PixelSource {
 public:
  virtual ~PixelSource() = default;
  virtual Metric large_icon_metric() = 0;
  // The best-fitting image of the icon, scaled to exactly `size`. An image without an alpha
  // channel comes with every alpha byte 0.
  virtual Result<Bgra> colour(Size size) = 0;
  // The same icon's mask at `size`: the first byte of a pixel is 0 (black) where it is opaque.
  virtual Result<Bgra> mask(Size size) = 0;
};

// The platform's source over the given images.
std::unique_ptr<PixelSource> make_pixel_source(IconImages images);

}  // namespace shell::icon
