#include "src/hub_fetch/redirect_rule.hpp"

#include <curl/curl.h>

#include <memory>

RedirectStep redirect_step(int status, std::string_view method, bool has_location, int followed) {
  if (status < 300 || status > 398) return {RedirectStep::result, {}};
  if (followed >= kMaxRedirects) return {RedirectStep::too_many, {}};
  if (!has_location) return {RedirectStep::result, {}};
  if (status == 301 || status == 302 || status == 303)
    return {RedirectStep::follow, method == "GET" || method == "HEAD" ? std::string(method) : "GET"};
  if (status == 307 || status == 308) {
    if (method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE")
      return {RedirectStep::follow, std::string(method)};
    return {RedirectStep::result, {}};
  }
  return {RedirectStep::result, {}};
}

std::string url_scheme(std::string_view reference) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (reference.empty() || !alpha(reference[0])) return {};
  for (std::size_t i = 1; i < reference.size(); ++i) {
    const char c = reference[i];
    if (c == ':') {
      std::string scheme(reference.substr(0, i));
      for (char& ch : scheme)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      return scheme;
    }
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

namespace {

// Blanks, control characters and bytes beyond ASCII as %XX (upper-case digits, as URL producers
// write them), everywhere but in the host: a blank in a query is "%20", never "+", so that it
// stays apart from a literal "+".
std::string percent_encoded(std::string_view ref) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // After "scheme://" or a leading "//" comes a host, which is left to the parser.
  const std::size_t scheme = url_scheme(ref).size();
  const std::size_t slashes = scheme ? scheme + 1 : 0;
  std::size_t authority_end = 0;
  if (ref.substr(slashes, 2) == "//") {
    authority_end = ref.find_first_of("/?#", slashes + 2);
    if (authority_end == std::string_view::npos) authority_end = ref.size();
  }
  std::string out(ref.substr(0, authority_end));
  for (char ch : ref.substr(authority_end)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  if (const std::string scheme = url_scheme(location); !scheme.empty() && scheme != "http" && scheme != "https")
    return location;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, percent_encoded(base).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  // An empty reference is the current address, less its fragment.
  if (location.empty()) {
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  } else if (curl_url_set(u.get(), CURLUPART_URL, percent_encoded(location).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}
