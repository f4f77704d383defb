#pragma once
// How often a window may start a desktop program for an address (the browser, the mail program).
// A page that sends the window or its frames to outside addresses again and again, with no one
// clicking, must not start one again and again; what the user clicks opens at once.
#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "shell/plugins/opener.hpp"

namespace shell {

class LaunchGate {
 public:
  using Clock = std::chrono::steady_clock;
  // Without a user gesture: at most one launch in this time, and no address twice in kRepeat.
  static constexpr Clock::duration kInterval = std::chrono::seconds(1);
  static constexpr Clock::duration kRepeat = std::chrono::seconds(60);
  // With one: at once, except more launches within one click (a click handler that starts many
  // navigations carries its gesture to all of them); no two clicks come this close.
  static constexpr Clock::duration kSameClick = std::chrono::milliseconds(200);

  // Whether the address may go to the browser now; gesture: the user's own click or key.
  bool admit(const std::string& url, bool gesture, Clock::time_point now = Clock::now());

 private:
  std::optional<Clock::time_point> last_quiet_, last_click_;
  std::deque<std::pair<std::string, Clock::time_point>> recent_;  // quiet launches, oldest first
};

// The link opener as one navigation sees it: its launches pass the gate first.
class GatedOpener : public UrlOpener {
 public:
  GatedOpener(LaunchGate& gate, bool gesture, UrlOpener& opener)
      : gate_(gate), gesture_(gesture), opener_(opener) {}
  Result<void> open_url(const std::string& url) override;

 private:
  LaunchGate& gate_;
  bool gesture_;
  UrlOpener& opener_;
};

}  // namespace shell
