#pragma once
// How the bundle protocol answers one request of the web view.
#include <string>
#include <string_view>
#include <vector>

#include "shell/bundle/asset_table.hpp"
#include "shell/url.hpp"

namespace shell {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string allow_origin;  // value of "Access-Control-Allow-Origin"
  std::string frame_policy;  // value of "Content-Security-Policy": which frames a page may hold
  std::string body;
  std::string key;           // the key that answered; empty on status 500
};

// The request's path: no scheme, host, query or fragment, one trailing "/" dropped,
// percent-decoded (invalid UTF-8 becomes U+FFFD), no leading "/"; "index.html" when empty.
std::string request_path(std::string_view url);
// A candidate path as a bundle key: "/" + its non-empty segments ("/" or "\" separate them).
std::string asset_key(std::string_view candidate);
// The keys tried for a request path, in order.
std::vector<std::string> candidate_keys(std::string_view path);
// Frames and embedded objects of the bundle's pages: the bundle's own origin and data: only
// (about:blank and srcdoc frames are always allowed). The web view enforces it knowing the frame,
// before the navigation policy is asked, which cannot tell a frame from the window.
inline constexpr std::string_view kFramePolicy = "frame-src 'self' data:; object-src 'self' data:";

// Answers a request; origin is the bundle's scheme and host. A request for another host, port or
// scheme gets 404 with an empty body.
AssetResponse answer_asset_request(const AssetTable& table, std::string_view url,
                                   std::string_view origin);

}  // namespace shell
