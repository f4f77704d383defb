#pragma once
// A URL split the way the navigation handler needs it, parsed as the web view itself parses
// addresses (the URL Standard), so that both judge the same text alike.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Url {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // nothing when absent or empty; special schemes: lower
                                    // case ASCII, IPv4 dotted, IPv6 in brackets
  int port = -1;                    // -1 when the URL names none or the scheme's default
  std::string text;                 // the whole serialised URL
};

// Parses an absolute URL; nothing when the text is not one. Never fails otherwise, whatever
// the bytes: invalid escapes and invalid UTF-8 are kept or replaced as the standard says.
std::optional<Url> parse_url(std::string_view text);

// Hosts compare without regard to ASCII case: a host that is not special keeps the case it was
// written in, and the web view takes "LOCALHOST" for "localhost".
bool same_host(std::string_view a, std::string_view b);

// Internationalised host name to its ASCII form after UTS #46 as the URL Standard asks for it
// (non-transitional, joiners and bidi checked); nothing when it cannot be one. Given only hosts
// that hold non-ASCII text or an "xn--" label, valid UTF-8 and no NUL.
std::optional<std::string> idn_to_ascii(std::string_view host);

}  // namespace shell
