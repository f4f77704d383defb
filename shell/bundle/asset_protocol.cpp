#include "shell/bundle/asset_protocol.hpp"

#include "shell/bundle/content_type.hpp"
#include "shell/url.hpp"

namespace shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// At s[i]: the length of a valid UTF-8 sequence (ok = true), or of the longest prefix of
// one, at least 1 (ok = false) -- that prefix becomes a single U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, bool& ok) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  ok = true;
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ok = false;
    return 1;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size() || b(i + k) < lo || b(i + k) > hi) {
      ok = false;
      return k;
    }
    lo = 0x80, hi = 0xBF;
  }
  return len;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    bool ok;
    std::size_t n = utf8_sequence(s, i, ok);
    if (ok) out.append(s.substr(i, n));
    else out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

}  // namespace

std::string percent_decode_lossy(std::string_view s) {
  std::string raw;
  raw.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
        hex_value(s[i + 2]) >= 0) {
      raw.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      raw.push_back(s[i]);
    }
  }
  return utf8_lossy(raw);
}

std::string request_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    auto slash = url.find('/', sep + 3);
    if (slash != std::string_view::npos) path = url.substr(slash);
  }
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(path);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string asset_key(std::string_view candidate) {
  std::string key;
  std::size_t start = 0;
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

bool bundle_serves(const Url& url, std::string_view origin) {
  std::string_view scheme = origin.substr(0, origin.find("://"));
  std::string_view host = origin.substr(std::min(origin.size(), scheme.size() + 3));
  return url.scheme == scheme && url.host && url.port == -1 && same_host(*url.host, host);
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
