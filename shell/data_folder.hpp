#pragma once
// The folder that keeps the web view's profile (local storage) and the shell's own files.
#include <cstdint>
#include <optional>
#include <string>

namespace shell {

// Free space below this makes the folder unusable for the web engine's storage.
inline constexpr std::uintmax_t kDataFolderHeadroom = std::uintmax_t{1} << 20;

// How much room the file system under a folder has left.
struct FolderRoom {
  std::uintmax_t capacity = 0, available = 0;  // bytes
  std::uintmax_t files = 0, free_files = 0;     // file entries
};

// Whether the web engine's storage can no longer grow there: less than kDataFolderHeadroom bytes
// or no file entry left. File systems that report no size at all (some network and user-space
// ones) are taken at their word that they write.
bool too_full(const FolderRoom& room);

// The room left under the folder; nothing when the system does not tell.
std::optional<FolderRoom> folder_room(const std::string& folder);

// Whether the folder's file system is too full for the web engine's storage now.
bool data_folder_full(const std::string& folder);

// Creates the folder when missing and checks that a file can be written in it and that it has
// room to grow; the reason when not, nothing when the folder can be used.
std::optional<std::string> data_folder_problem(const std::string& folder);

// The line written to standard error when the folder cannot be used; the window opens all the
// same, on a stand-in that shows what the folder holds and leaves the folder alone.
std::string data_folder_warning(const std::string& folder, const std::string& reason);

}  // namespace shell
