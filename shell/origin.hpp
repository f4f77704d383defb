#pragma once
// Which addresses are the shell's own: the scheme and host the bundle is served under, and the
// rules by which every part of the shell tells its own pages from others.
#include <string_view>

#include "shell/url.hpp"

namespace shell {

// The scheme the web view serves the bundle under, and the bundle's one host.
inline constexpr char kAppScheme[] = "app";
inline constexpr char kAppHost[] = "localhost";

// Whether the bundle served at `origin` ("scheme://host") answers this address: the origin's
// scheme, its host in any ASCII case, no port; user information does not count.
bool bundle_serves(const Url& url, std::string_view origin);
// The same for the shell's own bundle.
bool is_own_address(const Url& url);
// The same for an address as text; false when it does not parse. Only these pages may notify.
bool is_own_page(std::string_view page_uri);

// Whether a page-to-host call comes from one of the shell's own pages: the app scheme, with the
// app host or the scheme's name under ".localhost" (in any ASCII case), on any port.
bool is_local_page(std::string_view page_url);

// "localhost" or a name under ".localhost", in any ASCII case: names that never leave the machine.
bool is_local_host(std::string_view host);

}  // namespace shell
