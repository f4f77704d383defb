#pragma once
// The hub fetch command: decodes the page's arguments, refuses every address outside the hub,
// runs the exchange on the blocking pool and answers the page once.
#include "shell/ipc/invoke.hpp"
#include "shell/runtime/task_runtime.hpp"
#include "src/hub_fetch/fetch_types.hpp"

// Runs as a task on a worker of runtime; never blocks it.
void wk_fetch(shell::Invoke call, shell::TaskRuntime& runtime, const FetchOptions& options);
