#include "shell/context.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/families/command_family.hpp"

namespace shell {
namespace {

constexpr std::string_view kShellVersion = "1.0.0";

}  // namespace

std::unique_ptr<Plugin> make_app_family(const AppContext& context) {
  const AppContext* c = &context;
  auto answer = [](auto value) { return [value](Invoke& call) { call.responder.resolve(value); }; };
  return std::make_unique<CommandFamily>(
      "app", std::vector<std::pair<std::string_view, CommandFamily::Handler>>{
                 {"name", [c](Invoke& call) { call.responder.resolve(c->package_info.name); }},
                 {"version", [c](Invoke& call) { call.responder.resolve(c->package_info.version.to_string()); }},
                 {"identifier", [c](Invoke& call) { call.responder.resolve(c->config.identifier); }},
                 {"shell_version", answer(std::string(kShellVersion))},
                 // The executable runs as built, from no installer's package.
                 {"bundle_type", answer(nullptr)},
                 {"supports_multiple_windows", answer(true)},
             });
}

}  // namespace shell
