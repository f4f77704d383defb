#include "src/wk_fetch.hpp"

#include <memory>
#include <optional>

#include "src/hub_fetch/decode_fetch_args.hpp"
#include "src/hub_fetch/fetch_result_json.hpp"
#include "src/hub_fetch/hub_address.hpp"
#include "src/hub_fetch/run_fetch.hpp"

namespace {

// The answer's text is written while the content is read, and whenever a part of it is this
// long it goes ahead to the page: a large answer never lies whole in the host, neither as
// bytes nor as Base64. The page side takes parts at its own pace (send_part may wait).
constexpr std::size_t kPartSize = 1 << 19;
// A part's room: the size above, and the Base64 of one more piece of content (at most 256 KiB).
constexpr std::size_t kPartRoom = kPartSize + 4 * (256 * 1024 / 3 + 1);

class AnswerWriter : public ContentSink {
 public:
  explicit AnswerWriter(const shell::Responder& responder) : responder_(responder) {}

  void head(std::uint16_t status, const HeaderList& headers) override { writer_.emplace(status, headers); }

  void content(std::string_view bytes) override {
    writer_->content(bytes);
    if (writer_->size() < kPartSize) return;
    std::string part = writer_->take();
    if (!head_sent_) {
      // The head (status, headers) is JSON of its own; all that follows it is Base64, which
      // needs no escapes on its way.
      head_sent_ = true;
      const std::size_t head = writer_->head_size();
      responder_.send_part(part.substr(0, head));
      part.erase(0, head);
    }
    responder_.send_part(std::move(part), true);
    writer_->reserve(kPartRoom);
  }

  // The text that ends the answer: all of it when nothing went ahead.
  std::string finish(FetchResult result) {
    if (!writer_) return fetch_result_json(std::move(result));
    return writer_->finish();
  }

 private:
  const shell::Responder& responder_;
  std::optional<FetchResultJsonWriter> writer_;
  bool head_sent_ = false;
};

}  // namespace

void wk_fetch(shell::Invoke call, shell::TaskRuntime& runtime, const FetchOptions& options) {
  auto decoded = decode_fetch_args(call.args);
  if (auto* failure = std::get_if<std::string>(&decoded)) {
    call.responder.reject(std::move(*failure));
    return;
  }
  auto& request = std::get<FetchRequest>(decoded);
  if (!is_hub_address(request.url)) {
    call.responder.reject("nicht erlaubt");
    return;
  }
  // The exchange blocks, so it gets a pool thread; its answer is written back on a worker. A
  // give-up ends it, also before it starts.
  runtime.spawn_blocking([request = std::move(request), responder = std::move(call.responder),
                          given_up = std::move(call.given_up), &runtime, options]() mutable {
    AnswerWriter writer(responder);
    auto outcome = run_fetch(std::move(request), options, &writer, given_up);
    auto answer = std::make_shared<std::pair<bool, std::string>>();
    if (auto* result = std::get_if<FetchResult>(&outcome))
      *answer = {true, writer.finish(std::move(*result))};
    else
      *answer = {false, std::move(std::get<std::string>(outcome))};
    runtime.spawn([answer, responder = std::move(responder)] {
      if (answer->first)
        responder.resolve_json(std::move(answer->second));
      else
        responder.reject(std::move(answer->second));
    });
  });
}
