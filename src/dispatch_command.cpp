#include "src/dispatch_command.hpp"

// The application has no command of its own yet: every name is refused by the shell
// with "Command <name> not found".
bool dispatch_command(shell::Invoke&) { return false; }
