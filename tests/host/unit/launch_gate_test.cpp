#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/allow_navigation.hpp"
#include "shell/launch_gate.hpp"

namespace {

using namespace std::chrono_literals;
using shell::GatedOpener;
using shell::LaunchGate;

TEST(LaunchGate, WithoutAClickAtMostOneLaunchASecondAndNoAddressTwice) {
  struct Step {
    int at_ms;
    const char* url;
    bool gesture;
    bool admitted;
  };
  const Step steps[] = {
      {0, "https://a.example/", false, true},
      {1, "https://b.example/", false, false},     // within the second
      {999, "https://c.example/", false, false},
      {1000, "https://c.example/", false, true},
      {2500, "https://a.example/", false, false},  // a repeat
      {2600, "https://d.example/", false, true},
      // A click opens at once, however busy the page was, and repeats too.
      {2601, "https://a.example/", true, true},
      {3000, "https://a.example/", true, true},
      // More launches within one click: its handler, not the user.
      {3001, "https://e.example/", true, false},
      {3199, "https://f.example/", true, false},
      {3200, "https://f.example/", true, true},
      // Clicks leave the quiet budget alone.
      {3601, "https://g.example/", false, true},
      // A repeat is forgotten after a minute.
      {59999, "https://a.example/", false, false},
      {60000, "https://a.example/", false, true},
  };
  LaunchGate gate;
  const auto t0 = LaunchGate::Clock::time_point{} + 1h;
  for (const auto& s : steps)
    EXPECT_EQ(gate.admit(s.url, s.gesture, t0 + std::chrono::milliseconds(s.at_ms)), s.admitted)
        << s.at_ms << " ms " << s.url << (s.gesture ? " (click)" : "");
}

TEST(LaunchGate, AStormOfAddressesStartsTheBrowserOnce) {
  LaunchGate gate;
  const auto t0 = LaunchGate::Clock::now();
  int admitted = 0;
  for (int i = 0; i < 1000; ++i)
    admitted += gate.admit("https://storm-" + std::to_string(i) + ".example/", false, t0 + std::chrono::microseconds(i * 500));
  EXPECT_EQ(admitted, 1);
  EXPECT_TRUE(gate.admit("https://clicked.example/", true, t0 + 600ms));
}

class RecordingOpener : public shell::UrlOpener {
 public:
  shell::Result<void> open_url(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  std::vector<std::string> opened;
};

// What is dropped is cancelled all the same: it never loads in the window.
TEST(LaunchGate, DroppedLaunchesStillCancelTheNavigation) {
  LaunchGate gate;
  RecordingOpener browser;
  for (int i = 0; i < 5; ++i) {
    GatedOpener quiet(gate, false, browser);
    EXPECT_FALSE(allow_navigation(*shell::parse_url("https://example.com/" + std::to_string(i)), quiet));
  }
  GatedOpener click(gate, true, browser);
  EXPECT_FALSE(allow_navigation(*shell::parse_url("https://example.com/clicked"), click));
  EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://example.com/0", "https://example.com/clicked"}));
}

}  // namespace
