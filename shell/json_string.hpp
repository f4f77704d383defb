#pragma once
// Text as a JSON string, quotes included, with exactly these escapes: \" \\ \b \t \n \f \r,
// \u00xx for the other bytes below 32; every other byte ("/" and UTF-8 included) as it is. The
// result is also a valid script string literal.
#include <string>
#include <string_view>

namespace shell {

void append_json_string(std::string& out, std::string_view text);

}  // namespace shell
