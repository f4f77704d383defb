/*
 * Shows a warning bar above each window's page while changes are not stored, and polls for that
 * state. make_storage_notice builds the hidden bar and hangs its label on it as object data, and
 * show_storage_state sets the bar's text and visibility from a StorageState.
 * GtkBackend::watch_storage records the current state and starts a timer whose check updates every
 * open window's bar only when the state changes.
 */
#include "shell/gtk/storage_notice.hpp"

#include "shell/data_folder.hpp"
#include "shell/gtk/backend.hpp"

namespace shell {
namespace {

// A file system check is cheap; a disk that fills is told within this many seconds.
constexpr guint kCheckSeconds = 3;

constexpr const char* kFull =
    "Der Datenträger ist voll: Änderungen an Einstellungen und Alarmen werden nicht gespeichert.";
constexpr const char* kStandIn =
    "Der Datenordner war beim Start nicht beschreibbar: Änderungen an Einstellungen und Alarmen "
    "gehen beim Beenden verloren.";

// Finds the label that make_storage_notice attached under this key; only bars made there carry it.
GtkLabel* label_of(GtkWidget* notice) {
  return GTK_LABEL(g_object_get_data(G_OBJECT(notice), "storage-label"));
}

}  // namespace

GtkWidget* make_storage_notice() {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_widget_show(label);
  g_object_set_data(G_OBJECT(bar), "storage-label", label);
  // Showing the window shows the bar only when it is due.
  gtk_widget_set_no_show_all(bar, TRUE);
  return bar;
}

void show_storage_state(GtkWidget* notice, StorageState state) {
  if (state == StorageState::kept) {
    gtk_widget_hide(notice);
    return;
  }
  const char* text = state == StorageState::full ? kFull : kStandIn;
  GtkLabel* label = label_of(notice);
  if (g_strcmp0(gtk_label_get_text(label), text) != 0) gtk_label_set_text(label, text);
  gtk_widget_show(notice);
}

StorageState GtkBackend::storage_state() const {
  if (data_folder_full(data_dir_)) return StorageState::full;
  return data_dir_refused_ ? StorageState::stand_in : StorageState::kept;
}

void GtkBackend::watch_storage() {
  storage_ = storage_state();
  storage_watch_ = g_timeout_add_seconds(kCheckSeconds, &GtkBackend::on_storage_check, this);
}

gboolean GtkBackend::on_storage_check(gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  const StorageState now = b->storage_state();
  // Windows are touched only on a change; windows made later read storage_ in create_window.
  if (now != b->storage_) {
    b->storage_ = now;
    for (auto& [label, rec] : b->windows_) show_storage_state(rec->storage_notice, now);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace shell
