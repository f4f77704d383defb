#pragma once
// Whether a response is followed to its location, and with which method.
#include <optional>
#include <string>
#include <string_view>

struct RedirectStep {
  enum Kind { result, follow, too_many } kind;
  std::string method;  // for follow
};

inline constexpr int kMaxRedirects = 4;

// status of the response, the method that got it, whether it has a location, and how many
// redirects were followed before it.
RedirectStep redirect_step(int status, std::string_view method, bool has_location, int followed);

// The location resolved against the current address, as a client sends it: blanks, control
// characters and bytes beyond ASCII percent-encoded outside the host. An empty location is the
// current address itself; one with a scheme other than http and https is returned as it is, to
// be refused by its scheme. Nothing when it cannot be resolved.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location);

// The scheme an address or reference begins with, in lower case; empty when it has none.
std::string url_scheme(std::string_view reference);
