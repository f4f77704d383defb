// The platform's floor: a bare WebKitGTK window that loads one inline page. It prints the page's
// DOMContentLoaded time (ms since the epoch) as one JSON line, the way the probe build reports it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// Text over a radial gradient gives the page many more distinct colours than a bare window
// background.
constexpr const char* kPage = R"(<!doctype html><html lang="de"><meta charset="utf-8"><title>Floor</title>
<style>body{margin:0;min-height:100vh;color:#F5F5F7;font:12.5px/1.45 sans-serif;
background:radial-gradient(90% 70% at 70% 80%,#2a1d42 0%,#121216 55%,#0d0d10 100%)}</style>
<body><h1>Velmor Zirir</h1><p>Ein Fenster, eine Seite, kein Skript.</p></body></html>)";

// Injected at document start in the top frame, so the listener exists before DOMContentLoaded
// fires; the time goes out as a string to the handler named floor.
constexpr const char* kReport =
    "document.addEventListener('DOMContentLoaded', function () {"
    "  window.webkit.messageHandlers.floor.postMessage(String(Date.now()));"
    "});";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  // The message already carries a string; the copy is owned here and released with g_free below.
  char* ms = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  // Date.now() gives whole milliseconds, so the text goes in unquoted as a JSON number.
  std::printf("{\"event\":\"ready\",\"page_ms\":%s}\n", ms);
  // Flushed at once, because the process keeps running until its window closes.
  std::fflush(stdout);
  g_free(ms);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name matches both window.webkit.messageHandlers.floor in the script and the signal detail
  // below.
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), nullptr);
  WebKitUserScript* script = webkit_user_script_new(kReport, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                    nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(win), 1440, 900);
  // The default size applies only where the window manager does not maximise the window.
  gtk_window_maximize(GTK_WINDOW(win));
  gtk_container_add(GTK_CONTAINER(win), view);
  // Closing the window ends gtk_main, so main returns 0.
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
