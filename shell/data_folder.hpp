#pragma once
// The folder that keeps the web view's profile (local storage) and the shell's own files.
#include <optional>
#include <string>

namespace shell {

// Creates the folder when missing and checks that a file can be written in it; the reason when
// not, nothing when the folder can be used.
std::optional<std::string> data_folder_problem(const std::string& folder);

// The line written to standard error when the folder cannot be used; the window opens all the same.
std::string data_folder_warning(const std::string& folder, const std::string& reason);

}  // namespace shell
