// Page zoom of a web view from the keyboard and the wheel, as desktop web views offer it.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// Ctrl with plus, minus or 0 (main and keypad keys) and Ctrl with the wheel move the view's zoom
// through the zoom steps; 0 restores 100 %. Only events that the page leaves alone count: the
// engine hands an event back to the widget once the page has neither prevented nor used it.
void enable_page_zoom(WebKitWebView* view);

}  // namespace shell
