#pragma once
// One page-to-host call and the channel its single answer goes back through.
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

class Responder {
 public:
  // ok = true resolves the page's promise with value; false rejects it with value.
  using Sink = std::function<void(bool ok, nlohmann::json value)>;
  // The same, with the value already written as JSON text.
  using TextSink = std::function<void(bool ok, std::string json_text)>;
  // Takes, in order, the parts of a JSON text answer that go ahead of it (send_part), and
  // whether a part is plain: only characters that a JSON string holds unescaped.
  using PartSink = std::function<void(std::string part, bool plain)>;

  Responder() = default;
  explicit Responder(Sink sink);
  // A responder whose answers arrive as JSON text: ready text passes through untouched. With
  // a part sink, parts sent ahead go there at once; without one they wait for the answer.
  static Responder with_text_sink(TextSink sink, PartSink parts = nullptr);

  // All may be called from any thread; only the first answer counts.
  void resolve(nlohmann::json value) const;
  // Resolves with a value given as JSON text that the caller has written itself (and that
  // must be valid JSON): large answers reach the page without a JSON tree in between.
  void resolve_json(std::string json_text) const;
  void reject(std::string text) const;
  // Sends the start of a JSON text answer ahead, cut at character boundaries, so that a large
  // answer never lies whole in the host: resolve_json's text then completes it, and reject
  // drops what went ahead. From one thread at a time, before the answer. A plain part
  // continues a string value of the JSON text and holds only printable ASCII other than '"'
  // and '\\' (Base64, for one): it goes on as it is, and the page takes it unread.
  // The part sink may hold the caller until the page has taken earlier parts: call it from a
  // thread that may wait.
  void send_part(std::string part, bool plain = false) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string command;    // as the page sent it
  nlohmann::json args;    // the page's argument object
  std::string window;     // label of the calling window
  std::string webview;    // label of the calling web view
  std::string url;        // address of the document that made the call
  Responder responder;
  // Stops when the page has given the call up: its answer reaches no page any more. A command
  // that works for long may end early then; the others ignore it.
  std::stop_token given_up;
};

// Reads a call's text, {"cmd": name, "args": value}, into call.command and call.args; answers
// the text that rejects the call instead when it cannot be one.
std::optional<std::string> read_call(std::string_view text, Invoke& call);

}  // namespace shell
