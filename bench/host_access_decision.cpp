// The access decision as the router makes it (lock, then decision) over all 168 built-in
// command names, against the application's own set. Prints the median per call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "shell/families/builtin_commands.hpp"
#include "shell/ipc/access_decision.hpp"
#include "src/build_context.hpp"

// The embedded bundle linked into the benchmark; build_context turns it into the application's
// capability set.
extern const shell::AssetTableData velmor_bundle;

int main() {
  const shell::AppContext context = build_context(velmor_bundle);
  std::vector<std::string> names;
  for (const auto& c : shell::kBuiltinCommands) names.push_back(shell::full_command_name(c.family, c.command));
  // Every call is decided for one call site: window and frame main, at the bundle's index page.
  const shell::CallSite site{"main", "main", {true, "app://localhost/velmor-zirir/index.html"}};
  // Never contended here; it charges each call a lock and unlock, as the router pays.
  std::mutex lock;

  // An odd count leaves one middle element: index 2001 / 2 = 1000.
  constexpr int kRounds = 2001;
  std::vector<double> per_call;
  per_call.reserve(kRounds);
  std::size_t granted = 0;
  for (int r = 0; r < kRounds; ++r) {
    auto a = std::chrono::steady_clock::now();
    for (const auto& n : names) {
      std::lock_guard guard(lock);
      granted += shell::decide_access(context.capabilities, n, site).verdict != shell::Verdict::kRefused;
    }
    auto b = std::chrono::steady_clock::now();
    // One round's time divided by the name count; 168 names in 84,000 ns gives 500 ns per call.
    per_call.push_back(std::chrono::duration<double, std::nano>(b - a).count() / names.size());
  }
  std::sort(per_call.begin(), per_call.end());
  const double median = per_call[per_call.size() / 2];
  // Each round decides the same names, so the total divided by the rounds is one round's grants.
  std::printf("names: %zu, granted per round: %zu\n", names.size(), granted / kRounds);
  std::printf("access decision, median per call (of %d rounds): %8.1f ns\n", kRounds, median);
  std::printf("ratio to the 1 us aim:                          %8.3f\n", median / 1000);
  std::printf("aim: at most 1 us -> %s\n", median <= 1000 ? "met" : "missed");
  // Exits 1 when no name was granted at all.
  return granted == 0;
}
