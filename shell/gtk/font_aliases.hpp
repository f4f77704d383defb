// Font names that pages put before "sans-serif" resolve at once on this platform.
#pragma once

#include <string>

namespace shell {

// Writes a font configuration into dir and points this process and the web engine's processes
// at it (FONTCONFIG_FILE); to be called before the web context exists.
void give_font_aliases(const std::string& dir);

}  // namespace shell
