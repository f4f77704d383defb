#pragma once
// The desktop's own handlers for addresses and files. Neither waits for the desktop: done is
// called on the main loop's thread once it has answered (at once for a path that does not exist).
#include <functional>
#include <string>

#include "shell/result.hpp"

namespace shell::system {

using Done = std::function<void(Result<void>)>;

// Opens the address with the user's default handler for its scheme.
void open_url(const std::string& url, Done done);
// Shows the file or folder selected in the file manager.
void reveal(const std::string& path, Done done);

}  // namespace shell::system
