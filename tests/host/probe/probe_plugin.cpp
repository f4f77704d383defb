/*
 * Test plugin that drives and observes the application from outside. A detached thread reads stdin
 * lines and posts each one to the main loop, where it either prints a JSON event or queues a page
 * command. Pages pull queued commands with "next" and send results back with "report" and "mark",
 * each printed through emit. The stall watcher is a second detached thread, started by the first
 * "stall-reset" and never stopped.
 */
#include "tests/host/probe/probe_plugin.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <fstream>
#include <iostream>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/ipc/access_decision.hpp"

extern const char probe_page_js[];

namespace probe {
namespace {

std::mutex g_out;
std::deque<nlohmann::json> g_page_commands;  // main thread only

// Stamps each line with wall-clock milliseconds, then writes it whole under the lock so lines from
// different threads never interleave. Invalid UTF-8 is replaced rather than thrown on, and
// std::endl flushes so a reader sees each event at once.
void emit(nlohmann::json line) {
  line["host_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  std::lock_guard lock(g_out);
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

// Peak and current resident memory of this process, in KiB.
nlohmann::json memory() {
  nlohmann::json m = nlohmann::json::object();
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    for (const char* key : {"VmHWM", "VmRSS"})
      if (line.rfind(std::string(key) + ":", 0) == 0) m[key] = std::stol(line.substr(6));
  return m;
}

// The main loop's longest stall since the last reset: a thread posts a marker every millisecond
// and notes how long the loop took to run it. Started by the first "stall-reset".
class LoopWatch {
 public:
  void start(shell::AppHandle app) {
    // exchange lets only the first call start a thread; later calls return at once.
    if (started_.exchange(true)) return;
    std::thread([this, app] {
      using Clock = std::chrono::steady_clock;
      for (;;) {
        // The lock, flag and signal are owned jointly by the posted task and this thread, so
        // neither depends on the other's lifetime.
        auto ran = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        auto done = std::make_shared<bool>(false);
        const auto posted = Clock::now();
        app.post([ran, done] {
          std::lock_guard lock(ran->first);
          *done = true;
          ran->second.notify_one();
        });
        {
          std::unique_lock lock(ran->first);
          ran->second.wait(lock, [&] { return *done; });
        }
        // waited runs from posting to running, so it counts however long other work held the loop.
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted).count();
        long long seen = max_us_.load();
        // Raises the maximum only: a failed exchange reloads seen, and the loop ends once seen is
        // at least waited.
        while (waited > seen && !max_us_.compare_exchange_weak(seen, waited)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }).detach();
  }
  void reset() { max_us_ = 0; }
  double max_ms() const { return static_cast<double>(max_us_.load()) / 1000.0; }

 private:
  std::atomic<bool> started_{false};
  std::atomic<long long> max_us_{0};
};
LoopWatch g_loop_watch;

}  // namespace

void grant_probe_commands(shell::CapabilitySet& set) {
  for (const char* command : {"next", "report", "mark"})
    for (bool remote : {false, true}) {
      shell::CommandGrant grant;
      grant.context = {remote, "*"};
      grant.window_patterns = {"*"};
      set.allow(shell::full_command_name("probe", command), std::move(grant));
    }
}

shell::Result<void> ProbePlugin::initialize(shell::AppHandle& app) {
  // Only the first character is checked, so any value starting with '1' counts.
  if (const char* f = std::getenv("VELMOR_PROBE_FAIL_BUILD"); f && *f == '1')
    return shell::Error{"the probe refused to start"};
  // Take the label "main" first, so that the set-up hook cannot create its window.
  if (const char* f = std::getenv("VELMOR_PROBE_TAKE_MAIN"); f && *f == '1') {
    shell::WindowConfig taken;
    taken.label = "main";
    taken.title = "probe";
    if (auto r = app.create_window(taken); !r) return r;
  }
  if (const char* f = std::getenv("VELMOR_PROBE_OWN_ICON"); f && *f == '1') {
    shell::WindowConfig own;
    own.label = "own-icon";
    own.title = "probe with its own icon";
    own.icon = shell::Icon{{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128}, 2, 2};
    if (auto r = app.create_window(own); !r) return r;
  }
  // Each stdin line is posted rather than handled here, so window calls and g_page_commands are
  // touched only on the main loop; lines matching no command are dropped.
  std::thread([app] {
    for (std::string cmd; std::getline(std::cin, cmd);) {
      // For "page <json>", parse is told not to throw, so malformed JSON is queued as a discarded
      // value instead of ending the thread.
      app.post([app, cmd] {
        if (cmd == "close") emit({{"event", "close"}, {"closed", app.close_window("main")}});
        else if (cmd == "rss") emit({{"event", "rss"}, {"memory", memory()}});
        else if (cmd == "title") emit({{"event", "title"}, {"title", app.window_title("main").value_or("")}});
        else if (cmd == "stall-reset") {
          g_loop_watch.start(app);
          g_loop_watch.reset();
          emit({{"event", "stall-reset"}});
        } else if (cmd == "stall") emit({{"event", "stall"}, {"max_ms", g_loop_watch.max_ms()}});
        else if (cmd.rfind("page ", 0) == 0)
          g_page_commands.push_back(nlohmann::json::parse(cmd.substr(5), nullptr, false));
      });
    }
  }).detach();
  return {};
}

std::string ProbePlugin::page_script() const {
  const char* store = std::getenv("VELMOR_PROBE_STORE");
  const char* links = std::getenv("VELMOR_PROBE_LINKS");
  const char* reveal = std::getenv("VELMOR_PROBE_REVEAL");
  const char* drive = std::getenv("VELMOR_PROBE_DRIVE");
  nlohmann::json config{{"store", store ? nlohmann::json(store) : nlohmann::json(nullptr)},
                        {"links", links && *links == '1'},
                        {"drive", drive && *drive == '1'},
                        {"reveal", reveal ? nlohmann::json(reveal) : nlohmann::json(nullptr)}};
  // The config comes before the page script so it is already set when the script runs; store and
  // reveal are null when unset.
  return "window.__probeConfig = " + config.dump() + ";\n" + probe_page_js;
}

// "next" resolves null on an empty queue, else the oldest command, which it removes. "report"
// prints the page's object with origin and window written over any keys of the same name. Returns
// false for any other command.
bool ProbePlugin::handle(std::string_view command, shell::Invoke& call) {
  if (command == "next") {
    if (g_page_commands.empty()) {
      call.responder.resolve(nullptr);
    } else {
      call.responder.resolve(std::move(g_page_commands.front()));
      g_page_commands.pop_front();
    }
    return true;
  }
  if (command == "mark") {
    emit({{"event", "mark"}, {"args", call.args}, {"origin", shell::origin_of(call.url)}, {"window", call.window}});
    call.responder.resolve(nullptr);
    return true;
  }
  if (command != "report") return false;
  nlohmann::json line = call.args;
  line["origin"] = shell::origin_of(call.url);
  line["window"] = call.window;
  emit(std::move(line));
  call.responder.resolve(nullptr);
  return true;
}

shell::IconImages icon_images(shell::IconImages own) {
  const char* icon = std::getenv("VELMOR_PROBE_ICON");
  // Any value other than exactly "broken" keeps the executable's images.
  if (!icon || std::string_view(icon) != "broken") return own;
  // Each image cut off inside its PNG header.
  static std::vector<shell::IconImage> cut;
  for (shell::IconImage img : own) {
    // Images of 24 bytes or fewer pass unchanged; cut is static, so a second call would append to
    // the images of the first.
    img.size = std::min<std::size_t>(img.size, 24);
    cut.push_back(img);
  }
  return cut;
}

}  // namespace probe
