#include "src/allow_navigation.hpp"

#include <array>
#include <string_view>

#include "shell/app.hpp"

bool is_local_host(std::string_view host) {
  constexpr std::string_view kSuffix = ".localhost";
  return host == "localhost" ||
         (host.size() > kSuffix.size() && host.substr(host.size() - kSuffix.size()) == kSuffix);
}

bool allow_navigation(const shell::Url& url, shell::UrlOpener& opener) {
  static const std::string shell_scheme = [] {
    std::string origin = shell::AppHandle::bundle_origin();
    return origin.substr(0, origin.find(':'));
  }();
  const std::array<std::string_view, 5> inside = {shell_scheme, "asset", "about", "blob", "data"};
  for (auto s : inside)
    if (url.scheme == s) return true;
  if (!url.host) return true;
  if (is_local_host(*url.host)) return true;
  if (url.scheme == "http" || url.scheme == "https") {
    (void)opener.open_url(url.text);  // a failure changes nothing: the window stays put
    return false;
  }
  return true;
}
