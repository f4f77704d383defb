/*
 * Maps a lower-case scheme to a handoff: the shell's own bundle scheme and six engine schemes are
 * shown, mailto and tel go to the desktop, anything else is dropped.
 */
#include "shell/gtk/scheme_handoff.hpp"

#include <array>
#include <string>

#include "shell/platform.hpp"

namespace shell {

SchemeHandoff scheme_handoff(std::string_view scheme) {
  // Worked out once, on the first call; an origin with no colon yields the whole string.
  static const std::string own = [] {
    std::string origin = backend_bundle_origin();
    return origin.substr(0, origin.find(':'));
  }();
  // The schemes this engine shows in a window.
  constexpr std::array<std::string_view, 6> shown = {"http", "https", "about", "data", "blob", "file"};
  if (scheme == own) return SchemeHandoff::show;
  for (auto s : shown)
    if (scheme == s) return SchemeHandoff::show;
  if (scheme == "mailto" || scheme == "tel") return SchemeHandoff::system;
  return SchemeHandoff::drop;
}

}  // namespace shell
