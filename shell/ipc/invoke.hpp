#pragma once
// One page-to-host call and the channel its single answer goes back through.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace shell {

class Responder {
 public:
  // ok = true resolves the page's promise with value; false rejects it with value.
  using Sink = std::function<void(bool ok, nlohmann::json value)>;

  Responder() = default;
  explicit Responder(Sink sink);

  // Both may be called from any thread; only the first answer counts.
  void resolve(nlohmann::json value) const;
  void reject(std::string text) const;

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
  std::string origin;     // scheme://host[:port] of that document; empty when it has no host
  Responder responder;
};

}  // namespace shell
