#include "shell/url.hpp"

#include <glib.h>

#include <algorithm>
#include <string>

namespace shell {
namespace {

std::string lower(std::string s) {
  // Bytes pass as unsigned char and g_ascii_tolower changes only A to Z, so UTF-8 bytes stay as
  // they are.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return s;
}

bool is_special(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  std::string s(text);
  GUri* u = g_uri_parse(s.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!u) return std::nullopt;
  Url out;
  out.scheme = lower(g_uri_get_scheme(u));
  const char* host = g_uri_get_host(u);
  std::string bare_host;
  // Host case is folded only for the listed schemes; others keep their host as written.
  if (host) bare_host = is_special(out.scheme) ? lower(host) : std::string(host);
  if (!bare_host.empty())
    out.host = bare_host.find(':') != std::string::npos ? "[" + bare_host + "]" : bare_host;
  out.port = g_uri_get_port(u);
  // Serialise again so that scheme and host read as the parser normalised them.
  GUri* normal = g_uri_build(G_URI_FLAGS_ENCODED, out.scheme.c_str(), g_uri_get_userinfo(u),
                             host ? bare_host.c_str() : nullptr,
                             g_uri_get_port(u), g_uri_get_path(u), g_uri_get_query(u),
                             g_uri_get_fragment(u));
  char* serialised = g_uri_to_string(normal);
  out.text = serialised;
  g_free(serialised);
  g_uri_unref(normal);
  g_uri_unref(u);
  return out;
}

}  // namespace shell
