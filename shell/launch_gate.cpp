#include "shell/launch_gate.hpp"

#include <algorithm>

namespace shell {

bool LaunchGate::admit(const std::string& url, bool gesture, Clock::time_point now) {
  if (gesture) {
    if (last_click_ && now - *last_click_ < kSameClick) return false;
    last_click_ = now;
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

Result<void> GatedOpener::open_url(const std::string& url) {
  if (!gate_.admit(url, gesture_)) return Error{"too many launches without a click"};
  return opener_.open_url(url);
}

}  // namespace shell
