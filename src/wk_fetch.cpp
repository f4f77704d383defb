#include "src/wk_fetch.hpp"

#include <memory>

#include "src/decode_fetch_args.hpp"
#include "src/fetch_result_json.hpp"
#include "src/hub_address.hpp"
#include "src/run_fetch.hpp"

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
  // The exchange blocks, so it gets a pool thread; its answer is written back on a worker.
  runtime.spawn_blocking([request = std::move(request), responder = std::move(call.responder),
                          &runtime, options]() mutable {
    auto outcome = std::make_shared<std::variant<FetchResult, std::string>>(run_fetch(std::move(request), options));
    runtime.spawn([outcome, responder = std::move(responder)] {
      if (auto* result = std::get_if<FetchResult>(outcome.get()))
        responder.resolve_json(fetch_result_json(std::move(*result)));
      else
        responder.reject(std::move(std::get<std::string>(*outcome)));
    });
  });
}
