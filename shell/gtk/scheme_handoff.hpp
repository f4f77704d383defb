// What the web view does with an address that the navigation policy lets through, by its scheme.
#pragma once

#include <string_view>

namespace shell {

enum class SchemeHandoff {
  show,    // the web view loads it
  system,  // the desktop's handler for the scheme gets it; the page stays
  drop,    // nobody shows it; the page stays
};

// Mail and phone links go to the desktop; any other scheme the engine cannot show would blank
// the window, so it is dropped. `scheme` is lower case, as the URL parser gives it.
SchemeHandoff scheme_handoff(std::string_view scheme);

}  // namespace shell
