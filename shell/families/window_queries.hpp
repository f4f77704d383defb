#pragma once
// The window and web-view families' read-only queries, answered from a window's facts.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/window_facts.hpp"

namespace shell {

nlohmann::json monitor_json(const MonitorFacts& m);
// What a query needs beyond the facts that are cheap to read.
CostlyFacts costly_facts_for(std::string_view command);
// Nothing when command is not a query these facts answer.
std::optional<nlohmann::json> answer_window_query(std::string_view command, const WindowFacts& f);

}  // namespace shell
