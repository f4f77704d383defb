#pragma once
// How often a window may start a desktop program for an address (the browser, the mail or phone
// program, the file manager); a window has one gate for all of them and for every route there,
// its navigations and its pages' calls to the link opener, so a press starts one program in all.
// A page that sends the window or its frames to outside addresses again and again, or asks for
// them again and again, must not start one again and again, whether the user clicked or not;
// what the user clicks opens at once.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugins/opener.hpp"
#include "shell/window.hpp"

namespace shell {

class LaunchGate {
 public:
  using Clock = std::chrono::steady_clock;
  // At most one launch in this time, with a user gesture or without; without one, no address
  // twice in kRepeat either.
  static constexpr Clock::duration kInterval = std::chrono::seconds(1);
  static constexpr Clock::duration kRepeat = std::chrono::seconds(60);
  // With a gesture: at once. The engine lends a click's gesture to what its handler starts
  // within the next second (timers included): of all that, only the first launch goes, and
  // nothing more of the same press for this long, however late it reaches the host.
  static constexpr Clock::duration kSamePress = std::chrono::seconds(5);

  // A page's call to start a program carries no gesture: it counts as a press's launch when
  // the press was made or let go this long before it (a click fires as the button is let go,
  // and the engine lends its gesture about that long), and as one without a press otherwise.
  static constexpr Clock::duration kLent = std::chrono::seconds(1);

  // The window's clicks and key presses so far, and when the last was made or let go.
  struct Presses {
    std::uint64_t count = 0;
    std::optional<Clock::time_point> last;
  };

  // Whether the address may go to the program now.
  bool admit(const std::string& url, const NavigationFacts& facts,
             Clock::time_point now = Clock::now());
  // The same for a page's call, judged by the window's own presses.
  bool admit_call(const std::string& url, const Presses& presses,
                  Clock::time_point now = Clock::now());

 private:
  std::optional<Clock::time_point> last_quiet_, last_click_;
  std::uint64_t last_presses_ = 0;  // the window's count of presses at the last click launch
  std::deque<std::pair<std::string, Clock::time_point>> recent_;  // quiet launches, oldest first
};

// The answer to a launch the gate refused: "Not <doing> <target>: too many launches ...".
std::string refused_launch(std::string_view doing, std::string_view target);

// The link opener as one navigation sees it: its launches pass the gate first.
class GatedOpener : public UrlOpener {
 public:
  GatedOpener(LaunchGate& gate, const NavigationFacts& facts, UrlOpener& opener)
      : gate_(gate), facts_(facts), opener_(opener) {}
  Result<void> open_url(const std::string& url) override;

 private:
  LaunchGate& gate_;
  NavigationFacts facts_;
  UrlOpener& opener_;
};

}  // namespace shell
