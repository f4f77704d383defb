// The bar above a window's page while what the pages change is not kept.
#pragma once

#include <gtk/gtk.h>

namespace shell {

enum class StorageState {
  kept,      // changes are stored
  full,      // the data folder's disk is too full now
  stand_in,  // the run works on a stand-in of a folder it could not write at the start
};

// A hidden bar; shown with show_storage_state.
GtkWidget* make_storage_notice();
void show_storage_state(GtkWidget* notice, StorageState state);

}  // namespace shell
