/*
 * Creates the built-in families in a fixed order, handing each the context, backend or resource
 * table it reads.
 */
#include "shell/families/builtin_families.hpp"

#include "shell/families/command_family.hpp"

namespace shell {

std::vector<std::unique_ptr<Plugin>> make_builtin_families(const AppContext& context, Backend& backend,
                                                           ResourceTable& table) {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(make_path_family(context));
  out.push_back(make_event_family(backend));
  out.push_back(make_window_family(backend));
  out.push_back(make_webview_family(backend));
  out.push_back(make_app_family(context));
  // The same table backs both the resources and the image families.
  out.push_back(make_resources_family(table));
  out.push_back(make_image_family(table));
  // Native menus are not built: each menu command is answered "Command <name> not found".
  out.push_back(std::make_unique<CommandFamily>("menu", std::vector<std::pair<std::string_view, CommandFamily::Handler>>{}));
  return out;
}

}  // namespace shell
