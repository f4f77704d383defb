#pragma once
// The header rules of a hub fetch: what goes out with the request, what comes back in the result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/hub_fetch/fetch_types.hpp"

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
  // than 101 is interim, and the next head replaces it. A failure is the text after the address.
  std::optional<std::string> add_line(std::string_view line);

  // A status line has been read.
  bool status_read() const { return status_ != 0; }
  // The final head has ended with its blank line.
  bool complete() const { return complete_; }
  int status() const { return status_; }
  // Whether the status lets a content follow at all: not 1xx, 204 or 304.
  bool status_allows_content() const;

  // Lower-case name → first value, trimmed, kept only when it is tab and printable ASCII;
  // without "content-encoding" and "content-length" when the content is gzip-coded.
  HeaderList result_headers() const;
  // The first value of a header, trimmed, whatever its bytes.
  std::optional<std::string> first(std::string_view lower_name) const;
  bool gzip_coded() const;

  // How the content is framed, by the fields: a transfer coding (then chunked when the last
  // coding applied is), else a content length, else the end of the connection.
  bool transfer_coded() const;
  // The transfer codings of all transfer-encoding fields, in the order they were applied: lower
  // case, without parameters, empty list members left out.
  std::vector<std::string> transfer_codings() const;
  // The content length; nothing without one, or when it is too large to be counted.
  std::optional<std::uint64_t> content_length() const;

 private:
  std::optional<std::string> status_line(std::string_view line);
  std::optional<std::string> field_line(std::string_view line);
  std::optional<std::string> end_of_head();

  HeaderList fields_;  // lower-case name, raw value
  int status_ = 0;
  bool in_head_ = false;  // after a status line, before its blank line
  bool complete_ = false;
};

// The status code of a status line "HTTP/1.x NNN" (then nothing, or a blank and a reason);
// nothing for any other line.
std::optional<int> status_code(std::string_view line);

// Whether the bytes that begin a head can still be the start of a status line ("HTTP/", any
// letter case; only as many bytes as there are).
bool may_begin_status_line(std::string_view start);

// A content-length value read as clients have always read it: blanks, an optional "+", digits,
// and whatever follows them ignored.
struct ContentLengthValue {
  enum Kind { number, too_large, invalid } kind;
  std::uint64_t value = 0;
};
ContentLengthValue read_content_length(std::string_view value);
