// GTK 3 + WebKitGTK 4.1 backend of the window shell: start-up and the event loop.
#include "shell/gtk/backend.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_state.hpp"
#include "shell/data_folder.hpp"
#include "shell/gtk/font_aliases.hpp"
#include "shell/gtk/stand_in_profile.hpp"

namespace shell {
namespace {

// How long a later start waits for the running instance, which may itself be starting.
constexpr std::chrono::seconds kHandOverPatience{30};

}  // namespace

Result<void> GtkBackend::init(AppState& app) {
  app_ = &app;
  render_mode_ = detect_render_mode();
  if (!init_gtk(render_mode_)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string("failed to initialize GTK: cannot open display ") +
                 (display ? display : "(none)")};
  }
  // Desktop notifications carry this as the sending application's name.
  g_set_application_name(app.context->config.product_name.c_str());
  const std::string& name = app.context->config.product_name;
  const std::string& id = app.context->config.identifier;
  char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  // One window per data folder: a later start brings this one's window to the front and ends,
  // before it has read or stored anything there.
  const std::string run_dir = std::string(g_get_user_runtime_dir()) + "/" + id;
  auto claim = instance_.claim(data_dir, run_dir, id, [this] { bring_windows_to_front(); },
                               kHandOverPatience);
  if (!claim) {
    g_free(data_dir);
    return Error{claim.error()};
  }
  switch (claim.value()) {
    case SingleInstance::Claim::handed_over:
      std::exit(0);
    case SingleInstance::Claim::unguarded:  // said below, unless the folder is not used at all
      break;
    case SingleInstance::Claim::unreachable:
      std::cerr << name << ": " << instance_.note()
                << ": a second start cannot bring this window to the front and ends" << std::endl;
      break;
    case SingleInstance::Claim::first:
      break;
  }
  // The engine would drop what it cannot open there (a full disk): it gets a stand-in copy
  // instead, or keeps its storage in memory when not even that can be made. Said once.
  const std::vector<std::string> stand_ins = {
      run_dir + "/stand-in.", std::string(g_get_tmp_dir()) + "/" + id + ".stand-in."};
  remove_ended_stand_ins(stand_ins);
  auto problem = data_folder_problem(data_dir);
  if (claim.value() == SingleInstance::Claim::unguarded && !problem)
    std::cerr << name << ": " << instance_.note() << ": a second start opens a second window"
              << std::endl;
  data_dir_ = data_dir;
  data_dir_refused_ = problem.has_value();
  if (problem) {
    std::cerr << name << ": " << data_folder_warning(data_dir, *problem) << std::endl;
    stand_in_ = make_stand_in(data_dir, stand_ins);
  }
  char* grants_file = g_build_filename(data_dir, "notification-permissions", nullptr);
  grants_.emplace(grants_file);
  g_free(grants_file);
  char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  give_font_aliases(cache_dir);
  WebKitWebsiteDataManager* data =
      !problem || stand_in_
          ? webkit_website_data_manager_new(
                "base-data-directory", problem ? stand_in_->c_str() : data_dir,
                "base-cache-directory", cache_dir, nullptr)
          : webkit_website_data_manager_new_ephemeral();
  g_free(data_dir);
  g_free(cache_dir);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Each new web process learns the remembered grants, so pages that only check the
  // permission (and never ask) can notify after a restart too.
  g_signal_connect(context_, "initialize-notification-permissions",
                   G_CALLBACK(&GtkBackend::on_initialize_notifications), this);

  serve_bundle();
  watch_storage();
  return {};
}

void GtkBackend::post(std::function<void()> fn) {
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
        (*f)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)));
}

int GtkBackend::run() {
  g_idle_add(
      [](gpointer self) -> gboolean {
        static_cast<GtkBackend*>(self)->app_->on_ready();
        return G_SOURCE_REMOVE;
      },
      this);
  gtk_main();
  if (storage_watch_) g_source_remove(storage_watch_);
  storage_watch_ = 0;
  instance_.release();
  if (stand_in_) remove_stand_in(*stand_in_);
  return exit_code_;
}

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace shell
