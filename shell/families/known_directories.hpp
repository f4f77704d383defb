#pragma once
// The user's well-known folders, by the names pages ask for them.
#include <optional>
#include <string>
#include <string_view>

namespace shell::system {

// "home", "desktop", "document", "download", "audio", "picture", "video", "public", "template",
// "config", "data", "local_data", "cache", "runtime", "temp", and the application's own
// "app_config", "app_data", "app_local_data", "app_cache", "app_log" (named after identifier).
// Nothing for another name or a folder the desktop does not have.
std::optional<std::string> known_directory(std::string_view name, std::string_view identifier);

}  // namespace shell::system
