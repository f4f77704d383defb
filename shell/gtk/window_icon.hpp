#pragma once
// Gives a GTK window an icon from plain RGBA pixels.
#include <gtk/gtk.h>

#include "shell/icon/icon.hpp"

namespace shell {

// An icon whose pixel count does not match its size is left unset.
void set_window_icon(GtkWindow* window, const Icon& icon);

}  // namespace shell
