#include "shell/families/builtin_families.hpp"
#include "shell/families/command_family.hpp"

namespace shell {

// The shell hands pages no resources (it builds no images and no menus), so there is never
// one to release: every id is unknown.
std::unique_ptr<Plugin> make_resources_family() {
  return std::make_unique<CommandFamily>(
      "resources", std::vector<std::pair<std::string_view, CommandFamily::Handler>>{
                       {"close", [](Invoke& call) {
                          auto rid = call.args.is_object() ? call.args.find("rid") : call.args.end();
                          if (rid == call.args.end() || !rid->is_number_unsigned())
                            return call.responder.reject(invalid_arg("rid", "close", "a resource id"));
                          call.responder.reject("resource id " + rid->dump() + " not found");
                        }},
                   });
}

}  // namespace shell
