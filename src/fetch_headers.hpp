#pragma once
// The header rules of a hub fetch: what goes out with the request, what comes back in the result.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/fetch_types.hpp"

bool is_http_token(std::string_view s);
std::string ascii_lower(std::string_view s);

// The page's headers as they are sent: "host" and "content-length" (any letter case) dropped,
// a name other than "x-…" replacing an earlier header of the identical name, and each header
// checked; the first invalid one gives the "Bad Header" failure text and nothing is sent.
std::variant<HeaderList, std::string> request_headers(const HeaderList& page_headers);

// Whether the request already has a header of this name (letter case aside).
bool has_header(const HeaderList& headers, std::string_view lower_name);

// A redirected request loses these (letter case aside).
void drop_redirect_headers(HeaderList& headers);

// Collects one response's head line by line, as it arrives.
class ResponseHead {
 public:
  static constexpr std::size_t kMaxFields = 100;
  static constexpr std::size_t kMaxLine = 102'400;

  // A line without its line break. Each head begins with its status line; a 1xx head other
  // than 101 is interim, and the next head replaces it. Lines after the final head (a chunked
  // content's trailer) are not part of it. A failure is the text after the address.
  std::optional<std::string> add_line(std::string_view line);

  // A status line has been read.
  bool status_read() const { return status_ != 0; }
  // The final head has ended with its blank line.
  bool complete() const { return complete_; }
  int status() const { return status_; }

  // Lower-case name → first value, trimmed, kept only when it is tab and printable ASCII;
  // without "content-encoding" and "content-length" when the content is gzip-coded.
  HeaderList result_headers() const;
  // The first value of a header, trimmed, whatever its bytes.
  std::optional<std::string> first(std::string_view lower_name) const;
  bool gzip_coded() const;

 private:
  std::optional<std::string> end_of_head();

  HeaderList fields_;  // lower-case name, raw value
  int status_ = 0;
  bool in_head_ = false;  // after a status line, before its blank line
  bool complete_ = false;
};

// The status code of a status line "HTTP/1.x NNN" (then nothing, or a blank and a reason);
// nothing for any other line.
std::optional<int> status_code(std::string_view line);
