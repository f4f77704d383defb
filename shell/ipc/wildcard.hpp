#pragma once
// Wildcard patterns over a whole text: "*" stands for any run of characters, every other
// character for itself, case-sensitively.
#include <string_view>

namespace shell {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell
