#include "shell/gtk/stand_in_profile.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>

namespace shell {
namespace {

namespace fs = std::filesystem;

// Where the engine keeps the pages' local storage inside its data folder.
constexpr const char* kLocalStorage = "localstorage";
// What a stand-in copies at most: far above the engine's own limit for a page's storage, and a
// bound on what a damaged or planted folder can make this process copy.
constexpr std::uintmax_t kMostBytes = std::uintmax_t{64} << 20;

bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Removes `<prefix><pid>` folders whose process has ended.
void remove_ended(const std::string& prefix) {
  const fs::path p(prefix);
  const std::string stem = p.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    pid_t pid = 0;
    const char* first = name.data() + stem.size();
    const char* last = name.data() + name.size();
    auto [ptr, err] = std::from_chars(first, last, pid);
    if (err != std::errc() || ptr != last || pid <= 0 || alive(pid)) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// Plain files only (no links, no folders), without the engine's shared-memory index, which it
// rebuilds from the others.
bool copy_stored(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return false;
  if (!fs::is_directory(fs::symlink_status(from, ec))) return true;  // nothing stored yet
  std::uintmax_t total = 0;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!fs::is_regular_file(it->symlink_status(fe))) continue;
    const std::string name = it->path().filename().string();
    if (name.ends_with("-shm")) continue;
    const std::uintmax_t size = it->file_size(fe);
    if (fe || size > kMostBytes - total) continue;
    if (!fs::copy_file(it->path(), to / name, fe)) return false;
    total += size;
  }
  return !ec;
}

}  // namespace

void remove_ended_stand_ins(const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) remove_ended(prefix);
}

std::optional<std::string> make_stand_in(const std::string& data_folder,
                                         const std::vector<std::string>& prefixes) {
  remove_ended_stand_ins(prefixes);
  for (const auto& prefix : prefixes) {
    const fs::path folder = prefix + std::to_string(getpid());
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder.parent_path(), ec);
    if (!fs::create_directory(folder, ec) || ec) continue;
    fs::permissions(folder, fs::perms::owner_all, ec);
    if (copy_stored(fs::path(data_folder) / kLocalStorage, folder / kLocalStorage))
      return folder.string();
    fs::remove_all(folder, ec);
  }
  return std::nullopt;
}

void remove_stand_in(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace shell
