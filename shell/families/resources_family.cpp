#include "shell/families/builtin_families.hpp"
#include "shell/families/command_family.hpp"

namespace shell {

// The shell hands pages no resources (it builds no images and no menus), so there is never
// one to release: every id is unknown.
std::unique_ptr<Plugin> make_resources_family() {
  return std::make_unique<CommandFamily>(
      "resources", std::vector<std::pair<std::string_view, CommandFamily::Handler>>{
                       {"close", [](Invoke& call) {
                          auto rid = id_arg(call, "rid");
                          if (!rid) return call.responder.reject(invalid_arg("rid", "close", "a resource id"));
                          call.responder.reject("resource id " + std::to_string(*rid) + " not found");
                        }},
                   });
}

}  // namespace shell
