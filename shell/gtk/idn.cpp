/*
 * Converts a host name to its ASCII form with GLib; empty when GLib cannot.
 */
#include <glib.h>

#include "shell/url.hpp"

namespace shell {

std::optional<std::string> idn_to_ascii(std::string_view host) {
  std::string text(host);
  char* ascii = g_hostname_to_ascii(text.c_str());
  if (!ascii) return std::nullopt;
  std::string out(ascii);
  g_free(ascii);
  return out;
}

}  // namespace shell
