#pragma once
#include <string_view>

namespace shell {

// Writes the message and a line break to standard error and aborts at once:
// nothing is unwound and no other thread goes on.
[[noreturn]] void fail_fast(std::string_view message);

}  // namespace shell
