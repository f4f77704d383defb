/*
 * Keeps page event listeners and delivers events to them. listen records a listener under the
 * calling window with a fresh id, and unlisten removes it. emit sends a JSON message to each
 * matching listener's page callback through the backend, and one EventBus is shared by all four
 * handlers.
 */
#include <cstdint>

#include "shell/platform.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/families/command_family.hpp"

namespace shell {
namespace {

struct Listener {
  std::uint64_t id;
  std::string event;
  std::string window;
  std::uint64_t handler;  // the page's callback id
};

// Event names stay plain, as they travel into script: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(const std::string& name) {
  // An empty name is refused; any other must use only the listed characters, so "a b" or "x.y"
  // fails.
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// The listeners of all windows, on the main thread where page calls arrive.
class EventBus {
 public:
  explicit EventBus(Backend& b) : backend_(b) {}

  void listen(Invoke& call) {
    const std::string* event = text_arg(call, "event");
    auto handler = id_arg(call, "handler");
    if (!event || !valid_event_name(*event))
      return call.responder.reject(invalid_arg("event", "listen", "an event name"));
    if (!handler) return call.responder.reject(invalid_arg("handler", "listen", "a callback id"));
    // The listener is tied to the calling window, which is where its events are later delivered.
    listeners_.push_back({++last_id_, *event, call.window, *handler});
    call.responder.resolve(last_id_);
  }

  void unlisten(Invoke& call) {
    auto id = id_arg(call, "eventId");
    if (!id) return call.responder.reject(invalid_arg("eventId", "unlisten", "a listener id"));
    // Only a listener of the calling window can be removed, and an unknown id still resolves, so
    // unlistening twice is harmless.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == *id && l.window == call.window; });
    call.responder.resolve(nullptr);
  }

  // To every listener of the event, or only to those of one window.
  void emit(Invoke& call, bool to_target) {
    const char* command = to_target ? "emit_to" : "emit";
    const std::string* event = text_arg(call, "event");
    if (!event || !valid_event_name(*event))
      return call.responder.reject(invalid_arg("event", command, "an event name"));
    std::string target;
    if (to_target) {
      const std::string* label = text_arg(call, "target");
      if (!label) return call.responder.reject(invalid_arg("target", command, "a window label"));
      target = *label;
    }
    // A missing payload becomes JSON null in the message.
    nlohmann::json payload = call.args.contains("payload") ? call.args["payload"] : nlohmann::json();
    // Iterates over a copy, so a change to listeners_ while pages are called cannot invalidate the
    // loop.
    for (const auto& l : std::vector<Listener>(listeners_)) {
      if (l.event != *event || (to_target && l.window != target)) continue;
      nlohmann::json message{{"event", l.event}, {"id", l.id}, {"payload", payload}};
      // The replace handler swaps invalid UTF-8 in strings for U+FFFD instead of throwing during
      // dump; the result of call_page is not checked.
      backend_.call_page(l.window, l.handler,
                         message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // The caller is resolved even when no listener matched.
    call.responder.resolve(nullptr);
  }

 private:
  Backend& backend_;
  std::vector<Listener> listeners_;
  std::uint64_t last_id_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> make_event_family(Backend& b) {
  auto bus = std::make_shared<EventBus>(b);
  return std::make_unique<CommandFamily>(
      "event", std::vector<std::pair<std::string_view, CommandFamily::Handler>>{
                   {"listen", [bus](Invoke& call) { bus->listen(call); }},
                   {"unlisten", [bus](Invoke& call) { bus->unlisten(call); }},
                   {"emit", [bus](Invoke& call) { bus->emit(call, false); }},
                   {"emit_to", [bus](Invoke& call) { bus->emit(call, true); }},
               });
}

}  // namespace shell
