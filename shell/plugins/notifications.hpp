#pragma once
// Desktop notifications: only the shell's own pages may show them, and a grant outlives the run.
#include <string>
#include <string_view>
#include <vector>

#include "shell/origin.hpp"  // is_own_page: the pages that may notify

namespace shell {

// The origins granted notifications, kept in a file of one origin per line. Only the shell's
// own origin is ever taken, from the file as from a grant.
class NotificationGrants {
 public:
  explicit NotificationGrants(std::string file);
  const std::vector<std::string>& origins() const { return origins_; }
  // Remembers the origin of this page; false when it may not notify or cannot be stored.
  bool grant(std::string_view page_uri);

 private:
  std::string file_;
  std::vector<std::string> origins_;
};

}  // namespace shell
