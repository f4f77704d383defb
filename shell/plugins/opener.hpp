#pragma once
// The link opener: hands addresses and files to the desktop.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/ipc/wildcard.hpp"
#include "shell/platform.hpp"
#include "shell/plugin.hpp"

namespace shell {

// The open operation as the navigation policy sees it: started, never waited for.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Result<void> open_url(const std::string& url) = 0;
};

// Whether open-URL may hand this address to the desktop: a deny pattern refuses, an allow
// pattern must match the text exactly as given, and a named program is never allowed.
// Addresses holding control characters are refused: the desktop would see less than was checked.
bool url_in_scope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                  std::string_view url, bool names_program);

class LinkOpener : public Plugin, public UrlOpener {
 public:
  // Addresses pages may hand over through the open-URL command.
  static std::vector<std::string> default_scope();

  std::string_view name() const override { return "opener"; }
  // Takes its scope from the pages' permission set, and the application whose windows' launch
  // gates its commands pass.
  Result<void> initialize(AppHandle& app) override;
  std::string page_script() const override;
  bool handle(std::string_view command, Invoke& call) override;
  Result<void> open_url(const std::string& url) override;

  bool in_scope(std::string_view url) const { return url_in_scope(allow_, deny_, url, false); }

 protected:
  // Hands the address to the desktop; done runs once the desktop has answered.
  virtual void launch(const std::string& url, system::Done done);

 private:
  // Whether the calling window may start a program for target now; never without an
  // application, which has no window.
  bool admit(const Invoke& call, const std::string& target) const;

  std::vector<std::string> allow_ = default_scope(), deny_;
  std::optional<AppHandle> app_;
};

}  // namespace shell
