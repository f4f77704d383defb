/*
 * Decides for each response of the fetch loop whether it is followed and with which method, and
 * resolves its Location against the URL that produced it.
 */
#include "src/redirect_rule.hpp"

#include <curl/curl.h>

#include <memory>

// The redirect count is checked before Location, so at the limit any status from 300 to 398 gives
// too_many. 301 to 303 turn every method but GET and HEAD into GET. 307 and 308 follow GET, HEAD,
// OPTIONS and TRACE unchanged, and leave the response of any other method as the result.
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

std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  // Any scheme is accepted here: one other than http and https fails later, by name.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), flags) != CURLUE_OK)
    return std::nullopt;
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}
