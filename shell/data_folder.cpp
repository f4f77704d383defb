#include "shell/data_folder.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace shell {

bool too_full(const FolderRoom& room) {
  if (room.capacity > 0 && room.available < kDataFolderHeadroom) return true;
  return room.files > 0 && room.free_files == 0;
}

std::optional<FolderRoom> folder_room(const std::string& folder) {
  struct statvfs st{};
  if (statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  return FolderRoom{std::uintmax_t{st.f_blocks} * st.f_frsize,
                    std::uintmax_t{st.f_bavail} * st.f_frsize, st.f_files, st.f_favail};
}

bool data_folder_full(const std::string& folder) {
  auto room = folder_room(folder);
  return room && too_full(*room);
}

std::optional<std::string> data_folder_problem(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.message();
  if (!fs::is_directory(folder, ec)) return "not a folder";
  // A folder can exist and still refuse files (permissions, a read-only mount, a full disk).
  fs::path probe = fs::path(folder) / ".write-test";
  errno = 0;
  bool written = static_cast<bool>(std::ofstream(probe) << "x" << std::flush);
  int err = errno;
  fs::remove(probe, ec);
  if (!written) return err ? std::strerror(err) : "cannot write a file";
  // A file of a few bytes still fits on a nearly full disk where the web engine's storage
  // cannot even open (its journal and index need room to grow).
  if (data_folder_full(folder)) return std::strerror(ENOSPC);
  return std::nullopt;
}

std::string data_folder_warning(const std::string& folder, const std::string& reason) {
  return "the data folder " + folder + " cannot be used (" + reason +
         "): what it holds is left as it is, and settings changed now are lost when the "
         "application ends";
}

}  // namespace shell
