/*
 * Recognizes the wk_fetch command, hands it to the shared task runtime and returns at once; both
 * entry points use one matcher and differ only in the fetch settings they pass along.
 */
#include "src/dispatch_command.hpp"

#include <string_view>

#include "shell/runtime/task_runtime.hpp"
#include "src/wk_fetch.hpp"

namespace {

bool dispatch(shell::Invoke& call, const FetchOptions& options) {
  // Exactly these 8 bytes: no other spelling, no blanks.
  if (std::string_view(call.command) != std::string_view("wk_fetch", 8)) return false;
  shell::TaskRuntime& runtime = shell::TaskRuntime::shared();
  // The call is moved into the task, so once true is returned the caller's Invoke is moved-from.
  runtime.spawn([call = std::move(call), &runtime, options]() mutable {
    wk_fetch(std::move(call), runtime, options);
  });
  return true;
}

}  // namespace

bool dispatch_command(shell::Invoke& call) { return dispatch(call, FetchOptions{}); }

shell::CommandDispatcher dispatcher_with(FetchOptions options) {
  return [options = std::move(options)](shell::Invoke& call) { return dispatch(call, options); };
}
