/*
 * Routes each page call. The access decision is taken under acl_lock; then a refused call is
 * rejected. An application command goes to the dispatcher, and a built-in one goes to the first
 * plugin whose name equals its family.
 */
#include <mutex>
#include <string_view>

#include "shell/app_state.hpp"
#include "shell/ipc/access_decision.hpp"
#include "shell/origin.hpp"

namespace shell {

void AppState::route(Invoke call) {
  const std::string& name = call.command;
  const bool local = is_local_page(call.url);
  AccessDecision decision;
  {
    std::lock_guard lock(acl_lock);
    decision = decide_access(context->capabilities, name, {call.window, call.webview, {local, call.url}});
  }
  if (decision.verdict == Verdict::kRefused) {
    call.responder.reject(not_allowed_text(name));
    return;
  }
  if (decision.verdict == Verdict::kApplication) {
    if (dispatcher && dispatcher(call)) return;
    call.responder.reject("Command " + name + " not found");
    return;
  }
  // The name is split at the first '|': "plugin:fs|read" gives family "fs" and command "read".
  // Without a '|' the family is all of the rest, and a matching plugin rejects the call without
  // handle being called.
  std::string_view rest = std::string_view(name).substr(std::string_view("plugin:").size());
  auto bar = rest.find('|');
  std::string_view family = rest.substr(0, bar);
  std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  for (auto& p : plugins) {
    if (p->name() != family) continue;
    if (bar != std::string_view::npos && p->handle(command, call)) return;
    call.responder.reject("Command " + std::string(command) + " not found");
    return;
  }
  call.responder.reject("plugin " + std::string(family) + " not found");
}

}  // namespace shell
