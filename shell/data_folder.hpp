#pragma once
// The folder that keeps the web view's profile (local storage) and the shell's own files.
#include <cstdint>
#include <optional>
#include <string>

namespace shell {

// Free space below this makes the folder unusable for the web engine's storage.
inline constexpr std::uintmax_t kDataFolderHeadroom = std::uintmax_t{1} << 20;

// Creates the folder when missing and checks that a file can be written in it and that it has
// room to grow; the reason when not, nothing when the folder can be used.
std::optional<std::string> data_folder_problem(const std::string& folder);

// The line written to standard error when the folder cannot be used; the window opens all the
// same, on a stand-in that shows what the folder holds and leaves the folder alone.
std::string data_folder_warning(const std::string& folder, const std::string& reason);

}  // namespace shell
