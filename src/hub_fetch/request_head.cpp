/*
 * Builds the bytes of one HTTP/1.1 request: the request line, Host, default lines, the page's
 * headers, then the content, framed by its length or as one chunk. Content up to 64 KiB is
 * appended into head so that a single write carries it. Larger content stays a view on the
 * caller's string, with the chunk end kept in end.
 */
#include "src/hub_fetch/request_head.hpp"

#include <curl/curl.h>

#include "src/hub_fetch/fetch_headers.hpp"

namespace {

// A content up to this size goes out in the same write as the head.
constexpr std::size_t kInlineContent = 64 * 1024;

// An empty value is written as "Name:" with no trailing blank.
void add_line(std::string& head, std::string_view name, std::string_view value) {
  head += name;
  head += value.empty() ? ":" : ": ";
  head += value;
  head += "\r\n";
}

// Whether the page's own Transfer-Encoding (its first) asks for chunks.
bool page_asks_for_chunks(const HeaderList& headers) {
  // Only the first Transfer-Encoding counts. Any value containing "chunked" matches.
  for (const auto& [name, value] : headers)
    if (ascii_lower(name) == "transfer-encoding") return ascii_lower(value).find("chunked") != std::string::npos;
  return false;
}

std::string hex(std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  // The do-while writes "0" for zero. For example, 300 becomes "12c".
  do {
    s.insert(s.begin(), kHex[n & 15]);
    n >>= 4;
  } while (n);
  return s;
}

}  // namespace

const std::string& user_agent() {
  static const std::string ua = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
  return ua;
}

RequestBytes request_bytes(std::string_view method, std::string_view target, std::string_view host_line,
                           const HeaderList& headers, const std::optional<std::string>& body) {
  RequestBytes out;
  std::string& head = out.head;
  head.reserve(method.size() + target.size() + host_line.size() + 160 + (body && body->size() <= kInlineContent ? body->size() : 0));
  head.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  add_line(head, "Host", host_line);
  if (!has_header(headers, "user-agent")) add_line(head, "User-Agent", user_agent());
  if (!has_header(headers, "accept")) add_line(head, "Accept", "*/*");
  for (const auto& [name, value] : headers) add_line(head, name, value);
  if (!has_header(headers, "accept-encoding") && !has_header(headers, "range")) add_line(head, "Accept-Encoding", "gzip");
  const bool chunked = body && page_asks_for_chunks(headers);
  if (body && !chunked) add_line(head, "Content-Length", std::to_string(body->size()));
  head += "\r\n";
  // Taken before any content is appended, so it counts the head alone.
  out.head_size = head.size();
  if (!body) return out;

  std::string start, end;
  if (chunked) {
    // Empty content sends only the last chunk "0\r\n\r\n". A zero-size data chunk would end the
    // content anyway.
    if (!body->empty()) {
      start = hex(body->size()) + "\r\n";
      end = "\r\n";
    }
    end += "0\r\n\r\n";
  }
  if (body->size() <= kInlineContent) {
    head += start;
    head += *body;
    head += end;
  } else {
    head += start;
    // This is a view on *body, so the caller's string must outlive the RequestBytes.
    out.body = *body;
    out.end = std::move(end);
  }
  return out;
}
