/*
 * Maps a web-view request URL to a bundle entry. The URL's path is isolated and decoded, then
 * turned into four candidate keys. The first key the table yields answers the request, with a
 * content type from its bytes or its path.
 */
#include "shell/bundle/asset_protocol.hpp"

#include "shell/bundle/content_type.hpp"
#include "shell/origin.hpp"
#include "shell/percent_text.hpp"
#include "shell/url.hpp"

namespace shell {

std::string request_path(std::string_view url) {
  // Query and fragment are cut first, so a "/" inside them is never taken for part of the path.
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    auto slash = url.find('/', sep + 3);
    if (slash != std::string_view::npos) path = url.substr(slash);
  }
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = repair_utf8(percent_decode(path), Utf8Repair::maximal_subpart);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string asset_key(std::string_view candidate) {
  std::string key;
  std::size_t start = 0;
  // Using <= lets the segment that ends at the string's end be appended; start then passes the
  // size and the loop stops. Empty segments are skipped, so "a//b\c" becomes "/a/b/c".
  while (start <= candidate.size()) {
    auto end = candidate.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidate.size();
    if (end > start) {
      key += '/';
      key += candidate.substr(start, end - start);
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::vector<std::string> candidate_keys(std::string_view path) {
  std::string p(path);
  return {asset_key(p), asset_key(p + ".html"), asset_key(p + "/index.html"),
          asset_key("index.html")};
}

AssetResponse answer_asset_request(const AssetTable& table, std::string_view url,
                                   std::string_view origin) {
  AssetResponse r;
  r.allow_origin = origin;
  r.frame_policy = kFramePolicy;
  auto u = parse_url(url);
  if (!u || !bundle_serves(*u, origin)) {
    r.status = 404;
    r.content_type = "text/plain";
    return r;
  }
  std::string path = request_path(url);
  for (auto& key : candidate_keys(path)) {
    if (auto bytes = table.get(key)) {
      r.content_type = content_type(*bytes, path);
      r.body = std::move(*bytes);
      r.key = std::move(key);
      return r;
    }
  }
  r.status = 500;
  r.content_type = "text/plain";
  r.body = "asset not found: " + path;
  return r;
}

}  // namespace shell
