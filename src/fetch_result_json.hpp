#pragma once
// The answer text of a successful wk_fetch: {"status":…,"headers":{…},"body":"<Base64>"}.
#include <string>
#include <string_view>

#include "src/fetch_types.hpp"

// Takes the result, so its content can be released as soon as its Base64 text is written.
std::string fetch_result_json(FetchResult result);

// A JSON string with exactly these escapes: \" \\ \b \t \n \f \r, \u00xx for the other bytes
// below 32; every other byte ("/" and UTF-8 included) as it is.
void append_json_string(std::string& out, std::string_view text);
