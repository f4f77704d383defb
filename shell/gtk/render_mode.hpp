// The web view's rendering path on this machine: probing, and the switches that select it.
#pragma once

#include "shell/render_mode.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// Looks at the machine's DRM render nodes and the user's GL switches.
RenderMode detect_render_mode();

// gtk_init_check for that mode.
bool init_gtk(RenderMode mode);

// The view's own setting for that mode.
void apply_render_mode(RenderMode mode, WebKitWebView* view);

}  // namespace shell
