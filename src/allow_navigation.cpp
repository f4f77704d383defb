#include "src/allow_navigation.hpp"

#include <array>
#include <string_view>

#include "shell/origin.hpp"

bool allow_navigation(const shell::Url& url, shell::UrlOpener& opener) {
  // On the shell's own scheme only what the bundle serves: any other address there would leave
  // the window on an empty page with no way back.
  if (url.scheme == shell::kAppScheme) return shell::is_own_address(url);
  const std::array<std::string_view, 4> inside = {"asset", "about", "blob", "data"};
  for (auto s : inside)
    if (url.scheme == s) return true;
  if (!url.host) return true;
  if (shell::is_local_host(*url.host)) return true;
  if (url.scheme == "http" || url.scheme == "https") {
    (void)opener.open_url(url.text);  // a failure changes nothing: the window stays put
    return false;
  }
  return true;
}
