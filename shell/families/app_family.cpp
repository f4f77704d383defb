/*
 * Builds the "app" command family. Fixed facts about the application are answered from the context
 * or from constants. Listener calls go to one AppListeners object that both listener handlers
 * share.
 */
#include "shell/context.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/families/command_family.hpp"

namespace shell {
namespace {

constexpr std::string_view kShellVersion = "1.0.0";

// Listeners for application events. Those events come from mobile platforms (a back button, a
// resumed activity); this desktop shell raises none, so a listener is kept but never called.
class AppListeners {
 public:
  void add(Invoke& call) {
    const std::string* event = text_arg(call, "event");
    if (!event) return call.responder.reject(invalid_arg("event", "register_listener", "a string"));
    if (!id_arg(call, "handler"))
      return call.responder.reject(invalid_arg("handler", "register_listener", "a callback id"));
    // Only the new id and the event name are kept; the handler id is checked but not stored. Ids
    // start at 1 and are not reused.
    ids_.emplace_back(++last_id_, *event);
    call.responder.resolve(last_id_);
  }
  void remove(Invoke& call) {
    const std::string* event = text_arg(call, "event");
    auto id = id_arg(call, "id");
    if (!event || !id)
      return call.responder.reject(invalid_arg("id", "remove_listener", "an event and a listener id"));
    // Both id and event must match: a listener registered as (3, "resume") is not removed by (3,
    // "pause").
    auto n = std::erase(ids_, std::pair(*id, *event));
    // An absent pair is rejected, whereas the event family's unlisten resolves either way.
    if (!n) return call.responder.reject("listener not found");
    call.responder.resolve(nullptr);
  }

 private:
  std::vector<std::pair<std::uint64_t, std::string>> ids_;
  std::uint64_t last_id_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> make_app_family(const AppContext& context) {
  // Handlers keep this pointer, so the context must outlive the returned family.
  const AppContext* c = &context;
  auto listeners = std::make_shared<AppListeners>();
  // Makes a handler that resolves every call with its own copy of value.
  auto answer = [](auto value) { return [value](Invoke& call) { call.responder.resolve(value); }; };
  return std::make_unique<CommandFamily>(
      "app", std::vector<std::pair<std::string_view, CommandFamily::Handler>>{
                 {"name", [c](Invoke& call) { call.responder.resolve(c->package_info.name); }},
                 {"version", [c](Invoke& call) { call.responder.resolve(c->package_info.version.to_string()); }},
                 {"identifier", [c](Invoke& call) { call.responder.resolve(c->config.identifier); }},
                 {"shell_version", answer(std::string(kShellVersion))},
                 // The executable runs as built, from no installer's package.
                 {"bundle_type", answer(nullptr)},
                 {"supports_multiple_windows", answer(true)},
                 {"register_listener", [listeners](Invoke& call) { listeners->add(call); }},
                 {"remove_listener", [listeners](Invoke& call) { listeners->remove(call); }},
             });
}

}  // namespace shell
