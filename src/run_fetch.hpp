#pragma once
// The one blocking HTTP exchange of a wk_fetch call.
#include <string>
#include <variant>

#include "src/fetch_types.hpp"

// Sends the request, follows redirects, reads the last response. Blocks for the whole
// exchange: run it on the blocking pool. Every connection ends with the call.
std::variant<FetchResult, std::string> run_fetch(FetchRequest request, const FetchOptions& options = {});
