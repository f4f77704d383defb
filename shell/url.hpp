#pragma once
// A URL split the way the navigation handler needs it.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Url {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // lower case for special schemes; IPv6 in brackets
  int port = -1;                    // -1 when the URL names none
  std::string text;                 // the whole serialised URL
};

// Parses an absolute URL; nothing when the text is not one.
std::optional<Url> parse_url(std::string_view text);

}  // namespace shell
