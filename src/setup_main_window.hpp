#pragma once
#include "shell/app.hpp"

// Creates window "main" with its web view; runs once when the event loop is ready.
shell::Result<void> setup_main_window(shell::App& app);
