#pragma once
#include "shell/ipc/invoke.hpp"

// The application's own commands; false for a name it does not have.
bool dispatch_command(shell::Invoke& call);
