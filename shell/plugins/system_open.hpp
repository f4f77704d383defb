#pragma once
// The desktop's own handlers for addresses and files.
#include <string>

#include "shell/result.hpp"

namespace shell::system {

// Opens the address with the user's default handler for its scheme.
Result<void> open_url(const std::string& url);
// Shows the file or folder selected in the file manager.
Result<void> reveal(const std::string& path);

}  // namespace shell::system
