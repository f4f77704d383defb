#pragma once

namespace shell {

// True on the thread that started the process (recorded before main runs).
bool is_main_thread();

}  // namespace shell
