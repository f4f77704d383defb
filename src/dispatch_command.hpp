#pragma once
#include "shell/app.hpp"
#include "shell/ipc/invoke.hpp"
#include "src/hub_fetch/fetch_types.hpp"

// The application's own commands; false for a name it does not have. Returns at once: the
// command runs on the shared task runtime and answers through the call's responder.
bool dispatch_command(shell::Invoke& call);

// The same dispatcher with settings for the exchange that only tests use.
shell::CommandDispatcher dispatcher_with(FetchOptions options);
