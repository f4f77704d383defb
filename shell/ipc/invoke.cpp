#include "shell/ipc/invoke.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace shell {

struct Responder::State {
  Sink sink;
  TextSink text_sink;
  PartSink part_sink;
  std::atomic<bool> answered{false};
  std::mutex held_lock;
  std::string held;  // parts sent ahead, when no part sink takes them

  std::string take_held() {
    std::lock_guard lock(held_lock);
    return std::exchange(held, {});
  }

  void answer(bool ok, nlohmann::json value) {
    if (text_sink)
      text_sink(ok, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    else
      sink(ok, std::move(value));
  }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

Responder Responder::with_text_sink(TextSink sink, PartSink parts) {
  Responder r;
  r.state_ = std::make_shared<State>();
  r.state_->text_sink = std::move(sink);
  r.state_->part_sink = std::move(parts);
  return r;
}

void Responder::resolve(nlohmann::json value) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->take_held();  // a value is whole: nothing went ahead of it
  state_->answer(true, std::move(value));
}

void Responder::resolve_json(std::string json_text) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (std::string held = state_->take_held(); !held.empty()) json_text = std::move(held.append(json_text));
  if (state_->text_sink)
    state_->text_sink(true, std::move(json_text));
  else
    state_->sink(true, nlohmann::json::parse(json_text, nullptr, false));
}

void Responder::reject(std::string text) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->take_held();
  state_->answer(false, std::move(text));
}

void Responder::send_part(std::string part, bool plain) const {
  if (!state_ || state_->answered.load()) return;
  if (state_->part_sink) {
    state_->part_sink(std::move(part), plain);
    return;
  }
  std::lock_guard lock(state_->held_lock);
  state_->held += part;
}

namespace {

// The deepest nesting of arrays and objects that a call's text may hold. Copying or writing a
// value takes stack in proportion to its depth, so a deeper call is refused before anything
// reads it.
constexpr int kMaxCallDepth = 128;

// Whether a JSON text nests arrays and objects deeper than limit.
bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> read_call(std::string_view text, Invoke& call) {
  if (nests_deeper_than(text, kMaxCallDepth))
    return "invalid page-to-host call: nested deeper than " + std::to_string(kMaxCallDepth) + " levels";
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return "invalid page-to-host call";
  call.command = parsed["cmd"].get<std::string>();
  call.args = parsed.contains("args") ? std::move(parsed["args"]) : nlohmann::json::object();
  return std::nullopt;
}

}  // namespace shell
