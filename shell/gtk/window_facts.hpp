#pragma once
// A window's and the monitors' facts as GTK has them, in physical pixels.
#include <gtk/gtk.h>

#include <vector>

#include "shell/window_facts.hpp"

namespace shell {

// The primary monitor first.
std::vector<MonitorFacts> read_monitors();
WindowFacts read_window_facts(GtkWindow* window, GtkWidget* view, CostlyFacts costly);

}  // namespace shell
