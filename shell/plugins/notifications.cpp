/*
 * Holds the granted origins in memory and in a file: the constructor reads the file, and grant
 * adds an origin and rewrites the file whole. Both push only backend_bundle_origin(), and only
 * into a list that lacks it, so the list holds at most that one origin.
 */
#include "shell/plugins/notifications.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shell/platform.hpp"

namespace shell {

NotificationGrants::NotificationGrants(std::string file) : file_(std::move(file)) {
  std::ifstream in(file_);
  // A line naming an own page records the current bundle origin, not the line's own text.
  for (std::string line; std::getline(in, line);)
    if (is_own_page(line) && origins_.empty()) origins_.push_back(backend_bundle_origin());
}

bool NotificationGrants::grant(std::string_view page_uri) {
  if (!is_own_page(page_uri)) return false;
  std::string origin = backend_bundle_origin();
  if (std::find(origins_.begin(), origins_.end(), origin) != origins_.end()) return true;
  origins_.push_back(origin);
  // Written whole to a side file and renamed over, so a crash never leaves half a list.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ec);
  std::string tmp = file_ + ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& o : origins_) out << o << '\n';
    if (!out.flush()) return false;
  }
  std::filesystem::rename(tmp, file_, ec);
  return !ec;
}

}  // namespace shell
