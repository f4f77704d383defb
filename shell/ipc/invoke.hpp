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
  std::string origin;     // scheme://host[:port] of the calling document
  Responder responder;
};

}  // namespace shell
