#include <string_view>

#include "shell/app_state.hpp"

namespace shell {

void AppState::route(Invoke call) {
  const std::string name = call.command;
  constexpr std::string_view kPrefix = "plugin:";
  if (std::string_view(name).starts_with(kPrefix)) {
    std::string_view rest = std::string_view(name).substr(kPrefix.size());
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      std::string_view plugin_name = rest.substr(0, bar), command = rest.substr(bar + 1);
      for (auto& p : plugins) {
        if (p->name() != plugin_name) continue;
        // The access decision belongs here: before any plugin sees a call, refuse it
        // unless the calling window's permission set grants it for the call's origin.
        if (p->handle(command, call)) return;
        break;
      }
    }
  } else if (dispatcher && dispatcher(call)) {  // pages of our own origin only, once checked
    return;
  }
  call.responder.reject("Command " + name + " not found");
}

}  // namespace shell
