#pragma once
// The shell's built-in command families, registered after the application's own plugins.
#include <memory>
#include <vector>

#include "shell/plugin.hpp"

namespace shell {

class Backend;
class ResourceTable;
struct AppContext;

std::unique_ptr<Plugin> make_app_family(const AppContext& context);
std::unique_ptr<Plugin> make_path_family(const AppContext& context);
std::unique_ptr<Plugin> make_event_family(Backend& backend);
std::unique_ptr<Plugin> make_window_family(Backend& backend);
std::unique_ptr<Plugin> make_webview_family(Backend& backend);
std::unique_ptr<Plugin> make_resources_family(ResourceTable& table);
std::unique_ptr<Plugin> make_image_family(ResourceTable& table);

// Paths, events, windows, web views, application, resources, images, menus: in that order.
// The resources live in table, which must outlive the families.
std::vector<std::unique_ptr<Plugin>> make_builtin_families(const AppContext& context, Backend& backend,
                                                           ResourceTable& table);

}  // namespace shell
