#include "src/allow_navigation.hpp"

#include <array>
#include <string_view>

#include "shell/app.hpp"
#include "shell/bundle/asset_protocol.hpp"

bool is_local_host(std::string_view host) {
  constexpr std::string_view kSuffix = ".localhost";
  return host == "localhost" ||
         (host.size() > kSuffix.size() && host.substr(host.size() - kSuffix.size()) == kSuffix);
}

bool allow_navigation(const shell::Url& url, shell::UrlOpener& opener) {
  static const std::string origin = shell::AppHandle::bundle_origin();
  static const std::string shell_scheme = origin.substr(0, origin.find(':'));
  // On the shell's own scheme only what the bundle serves: any other address there would leave
  // the window on an empty page with no way back.
  if (url.scheme == shell_scheme) return shell::bundle_serves(url, origin);
  const std::array<std::string_view, 4> inside = {"asset", "about", "blob", "data"};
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
