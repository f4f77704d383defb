/*
 * Limits how often a window launches programs. Launches with a gesture and quiet launches keep
 * separate clocks. A page's call counts as one or the other by how recently the window saw a
 * press.
 */
#include "shell/launch_gate.hpp"

#include <algorithm>

namespace shell {

bool LaunchGate::admit(const std::string& url, const NavigationFacts& facts,
                       Clock::time_point now) {
  if (facts.user_gesture) {
    // Example: a click launch happens at 0 s with press count 3. Another at 2 s is refused if the
    // count is still 3, and admitted if it is 4.
    if (last_click_ && (now - *last_click_ < kInterval ||
                        (facts.presses == last_presses_ && now - *last_click_ < kSamePress)))
      return false;
    last_click_ = now;
    last_presses_ = facts.presses;
    return true;
  }
  while (!recent_.empty() && now - recent_.front().second >= kRepeat) recent_.pop_front();
  if (last_quiet_ && now - *last_quiet_ < kInterval) return false;
  if (std::any_of(recent_.begin(), recent_.end(), [&](const auto& r) { return r.first == url; }))
    return false;
  last_quiet_ = now;
  recent_.emplace_back(url, now);
  return true;
}

bool LaunchGate::admit_call(const std::string& url, const Presses& presses,
                            Clock::time_point now) {
  const bool lent = presses.last && now - *presses.last <= kLent;
  return admit(url, {lent, presses.count}, now);
}

std::string refused_launch(std::string_view doing, std::string_view target) {
  return "Not " + std::string(doing) + " " + std::string(target) +
         ": too many launches from this window";
}

Result<void> GatedOpener::open_url(const std::string& url) {
  if (!gate_.admit(url, facts_)) return Error{refused_launch("opening url", url)};
  return opener_.open_url(url);
}

}  // namespace shell
