#include "shell/gtk/scheme_handoff.hpp"

#include <array>

#include "shell/origin.hpp"

namespace shell {

SchemeHandoff scheme_handoff(std::string_view scheme) {
  // The schemes this engine shows in a window.
  constexpr std::array<std::string_view, 6> shown = {"http", "https", "about", "data", "blob", "file"};
  if (scheme == kAppScheme) return SchemeHandoff::show;
  for (auto s : shown)
    if (scheme == s) return SchemeHandoff::show;
  if (scheme == "mailto" || scheme == "tel") return SchemeHandoff::system;
  return SchemeHandoff::drop;
}

}  // namespace shell
