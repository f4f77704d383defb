#pragma once
// The GTK 3 + WebKitGTK backend, one file per job: start-up and the loop (backend.cpp), the
// windows (window.cpp), page calls and their replies (page_calls.cpp), serving the bundle's
// scheme (bundle_scheme.cpp), navigation decisions (navigation.cpp), the pages' notifications
// (page_notifications.cpp) and the notice while changes are not stored (storage_notice.cpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/desktop_notifications.hpp"
#include "shell/gtk/render_mode.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/storage_notice.hpp"
#include "shell/launch_gate.hpp"
#include "shell/platform.hpp"
#include "shell/plugins/notifications.hpp"

namespace shell {

class GtkBackend;
class PageCalls;  // page_calls.cpp

struct WindowRec {
  GtkBackend* owner;
  std::string label;
  GtkWidget* window;
  WebKitWebView* view;
  GtkWidget* storage_notice;
  NavigationHandler on_navigation;
  // Every program the window starts: what the navigation handler opens, the mail and phone
  // links handed to the desktop here, and what its pages ask the link opener for.
  LaunchGate launches;
  // The user's clicks and key presses in the view, which tell one gesture from the next, and
  // when the last was made or let go, which tells a page's call of a press from one without.
  LaunchGate::Presses presses;
  // The page's calls that wait for their reply; given up when the window goes.
  std::shared_ptr<PageCalls> calls;
};

class GtkBackend : public Backend {
 public:
  // The script world of the bridge's host side: only it can post to the invoke channel.
  static constexpr const char* kBridgeWorld = "shell-bridge";

  Result<void> init(AppState& app) override;
  Result<void> create_window(const WindowConfig& cfg) override;
  bool close_window(const std::string& label) override;
  std::optional<std::string> window_title(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  std::optional<WindowFacts> window_facts(const std::string& label, CostlyFacts costly) override;
  std::vector<MonitorFacts> monitors() override;
  bool toggle_maximized(const std::string& label) override;
  bool toggle_devtools(const std::string& label) override;
  bool admit_launch(const std::string& label, const std::string& target) override;
  bool call_page(const std::string& label, std::uint64_t callback, const std::string& value) override;
  void post(std::function<void()> fn) override;
  int run() override;

 private:
  // bundle_scheme.cpp
  void serve_bundle();
  static void on_bundle_request(WebKitURISchemeRequest* request, gpointer self);

  // page_calls.cpp
  // The new view's scripts and its page-to-host channel; nullptr when the channel cannot be
  // registered.
  WebKitUserContentManager* page_content(WindowRec* rec, const WindowConfig& cfg);
  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer data);
  // The view's load-changed: a new document gives up the calls of the one before.
  static void on_load_committed(WebKitWebView*, WebKitLoadEvent event, gpointer data);

  // navigation.cpp
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);

  // page_notifications.cpp
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer data);
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                       gpointer data);
  static void on_initialize_notifications(WebKitWebContext* context, gpointer self);

  // storage_notice.cpp
  // Whether changes are stored now; every window's notice follows, checked every few seconds.
  StorageState storage_state() const;
  void watch_storage();
  static gboolean on_storage_check(gpointer self);

  // window.cpp
  void bring_windows_to_front();
  static void on_window_destroyed(GtkWidget*, gpointer data);
  static gboolean on_press(GtkWidget*, GdkEvent* event, gpointer data);

  AppState* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  RenderMode render_mode_ = RenderMode::gpu;
  std::optional<NotificationGrants> grants_;
  DesktopNotifications notifications_;
  std::map<std::string, std::unique_ptr<WindowRec>> windows_;
  int exit_code_ = 0;
  SingleInstance instance_;
  std::optional<std::string> stand_in_;  // the data folder's stand-in, removed at the end
  std::string data_dir_;
  bool data_dir_refused_ = false;  // at the start: the run works on a stand-in or in memory
  StorageState storage_ = StorageState::kept;
  unsigned storage_watch_ = 0;
};

}  // namespace shell
