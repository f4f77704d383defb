#include "shell/ipc/invoke.hpp"

#include <atomic>

namespace shell {

struct Responder::State {
  Sink sink;
  std::atomic<bool> answered{false};
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

void Responder::resolve(nlohmann::json value) const {
  if (state_ && !state_->answered.exchange(true)) state_->sink(true, std::move(value));
}

void Responder::reject(std::string text) const {
  if (state_ && !state_->answered.exchange(true)) state_->sink(false, std::move(text));
}

}  // namespace shell
