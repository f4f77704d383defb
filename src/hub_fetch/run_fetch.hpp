#pragma once
// The one blocking HTTP exchange of a wk_fetch call.
#include <stop_token>
#include <string>
#include <variant>

#include "src/hub_fetch/fetch_types.hpp"

// Sends the request, follows redirects, reads the last response. Blocks for the whole
// exchange: run it on the blocking pool. Every connection ends with the call. With a sink, the
// last response's content goes there as it is read, and the result's body stays empty; after a
// failure, what the sink got is to be dropped. A stop of given_up ends the exchange wherever it
// is, within about a second while connecting and at once after: the connection closes, nothing
// more is read or sent, and the outcome is a failure of its own.
std::variant<FetchResult, std::string> run_fetch(FetchRequest request, const FetchOptions& options = {},
                                                 ContentSink* sink = nullptr, std::stop_token given_up = {});

// The most bytes a request head (request line, headers, blank line) may have; a larger one is
// refused before anything is sent.
inline constexpr std::size_t kMaxRequestHead = 512 * 1024;
