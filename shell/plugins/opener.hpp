#pragma once
// The link opener: hands addresses and files to the desktop.
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.hpp"

namespace shell {

// The open operation as the navigation policy sees it: started, never waited for.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Result<void> open_url(const std::string& url) = 0;
};

// Wildcard match of a whole text; "*" stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

class LinkOpener : public Plugin, public UrlOpener {
 public:
  // Addresses pages may hand over through the open-URL command.
  static std::vector<std::string> default_scope();

  std::string_view name() const override { return "opener"; }
  std::string page_script() const override;
  bool handle(std::string_view command, Invoke& call) override;
  Result<void> open_url(const std::string& url) override;

  bool in_scope(std::string_view url) const;

 private:
  std::vector<std::string> scope_ = default_scope();
};

}  // namespace shell
