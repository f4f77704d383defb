/*
 * Tells the shell's own addresses from others by scheme and host, comparing hosts with same_host.
 * A bundle address must carry no port, while a calling page counts as local on any port.
 */
#include "shell/origin.hpp"

#include <algorithm>
#include <string>

namespace shell {
namespace {

constexpr std::string_view kLocalSuffix = ".localhost";

bool serves(const Url& url, std::string_view scheme, std::string_view host) {
  return url.scheme == scheme && url.host && url.port == -1 && same_host(*url.host, host);
}

}  // namespace

bool bundle_serves(const Url& url, std::string_view origin) {
  // Without "://" the whole origin becomes the scheme and the host is empty.
  std::string_view scheme = origin.substr(0, origin.find("://"));
  std::string_view host = origin.substr(std::min(origin.size(), scheme.size() + 3));
  return serves(url, scheme, host);
}

bool is_own_address(const Url& url) { return serves(url, kAppScheme, kAppHost); }

bool is_own_page(std::string_view page_uri) {
  auto u = parse_url(page_uri);
  return u && is_own_address(*u);
}

bool is_local_page(std::string_view page_url) {
  // Besides the app host, a host made of the scheme's own name under .localhost also counts as
  // local.
  static const std::string scheme_host = std::string(kAppScheme) + std::string(kLocalSuffix);
  auto page = parse_url(page_url);
  if (!page || !page->host || page->scheme != kAppScheme) return false;
  return same_host(*page->host, kAppHost) || same_host(*page->host, scheme_host);
}

bool is_local_host(std::string_view host) {
  return same_host(host, "localhost") ||
         (host.size() > kLocalSuffix.size() &&
          same_host(host.substr(host.size() - kLocalSuffix.size()), kLocalSuffix));
}

}  // namespace shell
