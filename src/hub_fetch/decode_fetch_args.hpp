#pragma once
// Turns the page's argument object of wk_fetch into a request, or the argument-failure text.
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "src/hub_fetch/fetch_types.hpp"

std::variant<FetchRequest, std::string> decode_fetch_args(const nlohmann::json& args);

// A JSON value as the argument-failure texts describe it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
