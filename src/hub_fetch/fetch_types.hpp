#pragma once
// What a hub fetch sends and what it gets back.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The page's arguments of wk_fetch, decoded.
struct FetchRequest {
  std::string url;
  std::string method;
  std::optional<std::string> body;
  HeaderList headers;  // member names exactly as the page sent them
};

// The last response: its status, its headers (lower-case names, first value, in arrival
// order) and its content as raw bytes, Base64-encoded only when the answer is written.
struct FetchResult {
  std::uint16_t status = 0;
  HeaderList headers;
  std::string body;
};

// Takes the last response's content while it is read, in place of FetchResult::body.
class ContentSink {
 public:
  virtual ~ContentSink() = default;
  // The last response's status and result headers, once its head is in, before its content.
  virtual void head(std::uint16_t status, const HeaderList& headers) = 0;
  virtual void content(std::string_view bytes) = 0;
};

// The most content bytes read from one response, counted after gzip decoding.
inline constexpr std::size_t FETCH_BODY_LIMIT = 64 * 1024 * 1024;

// Settings that only tests set: the shipped program always uses the defaults.
struct FetchOptions {
  std::string ca_file;                  // trusted roots used instead of the system's
  std::vector<std::string> connect_to;  // "host:port:127.0.0.1:port" mappings
  std::chrono::milliseconds idle_limit{60'000};  // no byte received for this long ends it
};
