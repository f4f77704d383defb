/*
 * Answers the shell::Backend calls for one window labelled main and one monitor, with no display
 * server. Every per-window call for another label fails or returns nothing. Public fields let a
 * test set the window's facts beforehand, then read how often maximize and devtools were toggled,
 * which page callbacks got which JSON, and which launches were asked. post runs the function at
 * once on the calling thread, so work a real backend would queue happens synchronously.
 */
#pragma once
// A backend with one window "main" and one monitor, for the families' tests.
#include <nlohmann/json.hpp>

#include "shell/platform.hpp"

namespace fixture {

class FakeBackend : public shell::Backend {
 public:
  shell::WindowFacts facts;
  // These values match the current_monitor answer expected by the window query test: 1600 by 1000
  // at the origin, a work area from y 30 of 1600 by 970, and scale 1.
  shell::MonitorFacts monitor{"Screen", {0, 0}, {1600, 1000}, {0, 30}, {1600, 970}, 1};
  int maximize_toggles = 0, devtools_toggles = 0;
  std::vector<std::pair<std::uint64_t, nlohmann::json>> page_calls;
  // What pages asked to start a program for, by window, and whether the window's gate lets it.
  std::vector<std::pair<std::string, std::string>> launch_asks;
  bool launches_admitted = true;

  FakeBackend() {
    facts.title = "Velmor Zirir";
    facts.inner_size = {1440, 900};
    facts.inner_position = {10, 40};
    facts.monitor = monitor;
    facts.visible = true;
  }
  shell::Result<void> init(shell::AppState&) override { return {}; }
  shell::Result<void> create_window(const shell::WindowConfig&) override { return {}; }
  bool close_window(const std::string&) override { return false; }
  std::optional<std::string> window_title(const std::string& l) override {
    if (l != "main") return std::nullopt;
    return facts.title;
  }
  std::vector<std::string> window_labels() override { return {"main"}; }
  std::optional<shell::WindowFacts> window_facts(const std::string& l, shell::CostlyFacts) override {
    if (l != "main") return std::nullopt;
    return facts;
  }
  std::vector<shell::MonitorFacts> monitors() override { return {monitor}; }
  // The counter only moves when the label matches, because && short-circuits. Since it starts at
  // 0, the pre-increment always yields a non-zero, true result.
  bool toggle_maximized(const std::string& l) override { return l == "main" && ++maximize_toggles; }
  bool toggle_devtools(const std::string& l) override { return l == "main" && ++devtools_toggles; }
  bool admit_launch(const std::string& l, const std::string& target) override {
    // Every ask is recorded, even for an unknown label, before the gate is checked.
    launch_asks.push_back({l, target});
    return l == "main" && launches_admitted;
  }
  bool call_page(const std::string& l, std::uint64_t callback, const std::string& value) override {
    if (l != "main") return false;
    // nlohmann::json::parse throws on text that is not JSON, so a page call in these tests must
    // carry valid JSON.
    page_calls.push_back({callback, nlohmann::json::parse(value)});
    return true;
  }
  void post(std::function<void()> fn) override { fn(); }
  int run() override { return 0; }
};

}  // namespace fixture
