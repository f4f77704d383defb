#pragma once
// Test-only plugin built into velmor-zirir-probe, never into velmor-zirir.
// It injects probe.js into every main-frame document, prints what the page reports as one
// JSON line per event on stdout, and takes commands from stdin ("close", "rss", "title",
// "stall-reset" and "stall" (the main loop's longest stall since the reset), and "page <json>",
// which the page fetches with "plugin:probe|next" and carries out).
// "plugin:probe|mark" prints one line for every call that reaches it.
// VELMOR_PROBE_FAIL_BUILD=1 makes its initialisation fail, so the build fails;
// VELMOR_PROBE_TAKE_MAIN=1 creates a window "main" of its own, so the set-up hook fails;
// VELMOR_PROBE_STORE=<text> is written to local storage at each page;
// VELMOR_PROBE_LINKS=1 makes the dashboard click links and leave for outside addresses;
// VELMOR_PROBE_REVEAL=<path> makes it ask the link opener to reveal that file;
// VELMOR_PROBE_DRIVE=1 makes the dashboard and pages of other origins take "page" commands;
// VELMOR_PROBE_ICON=broken gives the context icon images that cannot be decoded;
// VELMOR_PROBE_OWN_ICON=1 opens a window "own-icon" with a 2 x 2 icon of its own.
// VELMOR_PROBE_HUB_PORT, VELMOR_PROBE_HUB_HTTP_PORT and VELMOR_PROBE_HUB_CA send wk_fetch to a
// test hub on loopback (fetch_options below).
#include "shell/icon/icon_images.hpp"
#include "shell/ipc/capability_set.hpp"
#include "shell/plugin.hpp"
#include "src/hub_fetch/fetch_types.hpp"

namespace probe {

// Lets pages of every origin in every window call the probe's commands.
void grant_probe_commands(shell::CapabilitySet& set);

class ProbePlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  shell::Result<void> initialize(shell::AppHandle& app) override;
  std::string page_script() const override;
  bool handle(std::string_view command, shell::Invoke& call) override;
};

// The icon images the context is built from: the executable's own, or broken ones.
shell::IconImages icon_images(shell::IconImages own);

// The hub's host reached on 127.0.0.1 at the given ports (https, http), trusting only the
// given CA file; the defaults when none is set.
FetchOptions fetch_options();

}  // namespace probe
