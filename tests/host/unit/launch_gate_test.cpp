#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/allow_navigation.hpp"
#include "shell/launch_gate.hpp"

namespace {

using namespace std::chrono_literals;
using shell::GatedOpener;
using shell::LaunchGate;

TEST(LaunchGate, AtMostOneLaunchASecondOneForEachClickAndNoAddressTwiceWithoutOne) {
  struct Step {
    int at_ms;
    const char* url;
    bool gesture;
    std::uint64_t presses;  // the window's clicks and key presses so far
    bool admitted;
  };
  const Step steps[] = {
      {0, "https://a.example/", false, 0, true},
      {1, "https://b.example/", false, 0, false},     // within the second
      {999, "https://c.example/", false, 0, false},
      {1000, "https://c.example/", false, 0, true},
      {2500, "https://a.example/", false, 0, false},  // a repeat
      {2600, "https://d.example/", false, 0, true},
      // A click opens at once, however busy the page was, and repeats too.
      {2601, "https://a.example/", true, 1, true},
      // What its handler starts within the next second carries the click's gesture: dropped.
      {2851, "https://e.example/", true, 1, false},
      {3101, "https://e.example/", true, 1, false},
      {3351, "https://f.example/", true, 1, false},
      {3551, "https://g.example/", true, 1, false},
      // ... and so is what reaches the host later than that, as long as no one pressed again.
      {3700, "https://g.example/", true, 1, false},
      // The next click a second after the last launch opens.
      {3701, "https://h.example/", true, 2, true},
      // A second click within the same second waits its turn.
      {4000, "https://i.example/", true, 3, false},
      // Clicks leave the quiet budget alone.
      {4001, "https://j.example/", false, 3, true},
      // Where presses go uncounted, a click opens again after a while.
      {8700, "https://k.example/", true, 2, false},
      {8701, "https://k.example/", true, 2, true},
      // A repeat is forgotten after a minute.
      {59999, "https://a.example/", false, 3, false},
      {60000, "https://a.example/", false, 3, true},
  };
  LaunchGate gate;
  const auto t0 = LaunchGate::Clock::time_point{} + 1h;
  for (const auto& s : steps)
    EXPECT_EQ(gate.admit(s.url, {s.gesture, s.presses}, t0 + std::chrono::milliseconds(s.at_ms)), s.admitted)
        << s.at_ms << " ms " << s.url << (s.gesture ? " (click " + std::to_string(s.presses) + ")" : "");
}

TEST(LaunchGate, AStormOfAddressesStartsTheBrowserOnce) {
  LaunchGate gate;
  const auto t0 = LaunchGate::Clock::now();
  int admitted = 0;
  for (int i = 0; i < 1000; ++i)
    admitted += gate.admit("https://storm-" + std::to_string(i) + ".example/", {false, 0}, t0 + std::chrono::microseconds(i * 500));
  EXPECT_EQ(admitted, 1);
  EXPECT_TRUE(gate.admit("https://clicked.example/", {true, 1}, t0 + 600ms));
  // A click whose handler sends a hundred frames outside starts the browser once.
  admitted = 0;
  for (int i = 0; i < 100; ++i)
    admitted += gate.admit("https://burst-" + std::to_string(i) + ".example/", {true, 2}, t0 + 1600ms + std::chrono::milliseconds(i));
  EXPECT_EQ(admitted, 1);
}

// A page's call carries no gesture: the window's presses tell whether it is a press's launch.
// Calls and navigations share the gate, so one press starts one program whatever the route.
TEST(LaunchGate, APagesCallIsAPresssLaunchWithinASecondOfThePressOrItsRelease) {
  struct Step {
    int at_ms;
    const char* url;
    bool call;  // a page's call, or else a navigation with the engine's gesture flag
    std::uint64_t presses;  // the window's clicks and key presses so far
    int pressed_ms;  // a call's: when the last press was made or let go; -1 for never
    bool gesture;  // a navigation's
    bool admitted;
  };
  const Step steps[] = {
      // No press yet: at most one a second, no address twice.
      {0, "https://a.example/", true, 0, -1, false, true},
      {500, "https://b.example/", true, 0, -1, false, false},
      {1000, "https://a.example/", true, 0, -1, false, false},
      {1001, "https://b.example/", true, 0, -1, false, true},
      // A click on a link: its call opens at once, past the budget of launches without a press.
      {1200, "https://link.example/", true, 1, 1150, false, true},
      // What else its handlers start, by either route, is the same press's.
      {1250, "mailto:x@example.com", false, 1, 0, true, false},
      {1300, "https://popup.example/", true, 1, 1150, false, false},
      {2150, "https://late.example/", true, 1, 1150, false, false},
      // More than a second after the press: a launch without one.
      {2151, "https://c.example/", true, 1, 1150, false, true},
      {2200, "https://d.example/", true, 1, 1150, false, false},
      // A navigation of the next press goes first; the call its handler makes later goes nowhere.
      {3000, "https://clicked.example/", false, 2, 0, true, true},
      {3100, "https://e.example/", true, 2, 2990, false, false},
      // A press held down for long: the click fires as it is let go, and its call opens.
      {9000, "https://held.example/", true, 3, 8900, false, true},
      // The same link clicked again 1.5 s later opens again.
      {10500, "https://held.example/", true, 4, 10450, false, true},
      // A second press within a second of the last launch of one waits its turn.
      {10900, "https://f.example/", true, 5, 10850, false, false},
  };
  LaunchGate gate;
  const auto t0 = LaunchGate::Clock::time_point{} + 1h;
  const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  for (const auto& s : steps) {
    bool admitted;
    if (s.call) {
      LaunchGate::Presses presses{s.presses, std::nullopt};
      if (s.pressed_ms >= 0) presses.last = at(s.pressed_ms);
      admitted = gate.admit_call(s.url, presses, at(s.at_ms));
    } else {
      admitted = gate.admit(s.url, {s.gesture, s.presses}, at(s.at_ms));
    }
    EXPECT_EQ(admitted, s.admitted) << s.at_ms << " ms " << s.url << (s.call ? " (call)" : " (navigation)");
  }
}

TEST(LaunchGate, AStormOfCallsWithoutAPressStartsOneProgramASecond) {
  LaunchGate gate;
  const auto t0 = LaunchGate::Clock::now();
  // A press long before: no call of the storm is its.
  const LaunchGate::Presses presses{7, t0 - 2s};
  std::vector<int> admitted_ms;
  for (int i = 0; i < 50; ++i) {
    const int ms = i * 60;
    if (gate.admit_call("https://storm-" + std::to_string(i % 10) + ".example/", presses, t0 + std::chrono::milliseconds(ms)))
      admitted_ms.push_back(ms);
  }
  EXPECT_EQ(admitted_ms, (std::vector<int>{0, 1020, 2040}));
  EXPECT_EQ(shell::refused_launch("opening url", "https://storm-1.example/"),
            "Not opening url https://storm-1.example/: too many launches from this window");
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
    GatedOpener quiet(gate, {false, 0}, browser);
    EXPECT_FALSE(allow_navigation(*shell::parse_url("https://example.com/" + std::to_string(i)), quiet));
  }
  GatedOpener click(gate, {true, 1}, browser);
  EXPECT_FALSE(allow_navigation(*shell::parse_url("https://example.com/clicked"), click));
  EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://example.com/0", "https://example.com/clicked"}));
}

}  // namespace
