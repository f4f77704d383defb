#pragma once
#include <cstddef>

// Stack-overflow reporting: each thread gets an alternate signal stack on which the
// handler reports the overflowing thread by name and aborts.

// At least this much alternate stack is kept for the handler.
inline constexpr std::size_t kGuardReserve = 20 * 1024;

// Installs the process-wide handler (once) and this thread's alternate stack and name.
void install_thread_guard(const char* thread_name);
// Releases this thread's alternate stack before the thread ends.
void remove_thread_guard();
