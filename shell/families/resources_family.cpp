/*
 * Builds the "resources" command family. Its one command, close, removes the entry a page names by
 * "rid" from the given ResourceTable. An unknown or already closed id is rejected, and success
 * resolves to null. The table is held by raw pointer, so it must outlive the family.
 */
#include "shell/families/builtin_families.hpp"
#include "shell/families/command_family.hpp"
#include "shell/families/resource_table.hpp"

namespace shell {

std::unique_ptr<Plugin> make_resources_family(ResourceTable& table) {
  ResourceTable* t = &table;
  return std::make_unique<CommandFamily>(
      "resources", std::vector<std::pair<std::string_view, CommandFamily::Handler>>{
                       {"close", [t](Invoke& call) {
                          auto rid = id_arg(call, "rid");
                          if (!rid) return call.responder.reject(invalid_arg("rid", "close", "a resource id"));
                          if (!t->close(*rid))
                            return call.responder.reject("resource id " + std::to_string(*rid) + " not found");
                          call.responder.resolve(nullptr);
                        }},
                   });
}

}  // namespace shell
