#pragma once
// The application context is built on a thread of its own with a large stack.
#include <functional>

#include "shell/context.hpp"

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "context-builder";

// Runs body on a new thread (8 MiB stack, its own name), waits for it and returns its
// result. Fails fast when the thread cannot be created.
shell::AppContext run_on_context_thread(std::function<shell::AppContext()> body);
