/*
 * Builds the header list a request sends and reads a response head one line at a time.
 * request_headers drops and replaces the page's headers, then validates what is left.
 * ResponseHead::add_line sends each line to status_line until a status is taken, and to field_line
 * after it. An empty field line goes to end_of_head, which either ends an interim 1xx head, so the
 * next line is read as a status line again, or marks the head complete once its content-length
 * values agree. Fields keep lower-case names and raw values, and the accessors trim or parse a
 * value only when asked.
 */
#include "src/hub_fetch/fetch_headers.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "src/hub_fetch/fetch_failure.hpp"

namespace {

// Only letters, digits and the listed punctuation pass. Taking the byte as unsigned makes every
// byte above 127 fail the ranges, and the search in the literal never matches a NUL byte.
bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Tab or bytes 32 to 126: CR, LF, NUL, DEL and any byte above 127 fail. An empty value passes, as
// all_of holds on an empty range.
bool is_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c <= 126);
  });
}

// The result views the same storage as v, so the caller's text must outlive it; "  a b \r\n" gives
// "a b".
std::string_view trim(std::string_view v) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!v.empty() && ws(v.front())) v.remove_prefix(1);
  while (!v.empty() && ws(v.back())) v.remove_suffix(1);
  return v;
}

}  // namespace

bool is_http_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Changes only A to Z, byte by byte, so bytes above 127 are kept and the result does not depend on
// the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::variant<HeaderList, std::string> request_headers(const HeaderList& page_headers) {
  HeaderList out;
  for (const auto& [name, value] : page_headers) {
    const std::string lower = ascii_lower(name);
    // These names are dropped in any letter case before the check, so an invalid value under one
    // of them never fails the request.
    if (lower == "host" || lower == "content-length") continue;
    // Only a name equal byte for byte is replaced, so "Accept" and "accept" both stay, and the
    // replacing header moves to the end: A:1, x-k:1, A:2, x-k:2 gives x-k:1, A:2, x-k:2.
    if (!(name.starts_with("x-") || name.starts_with("X-")))
      std::erase_if(out, [&](const auto& h) { return h.first == name; });
    out.emplace_back(name, value);
  }
  // The check runs only after all replacing, so an invalid header that a later one of the same
  // name replaced is never refused.
  for (const auto& [name, value] : out)
    if (!is_http_token(name) || !is_header_value(value))
      return failure_text(FailureKind::bad_header, "invalid header '" + name + ": " + value + "'");
  return out;
}

// Only the stored name is lowered, so lower_name must already be lower case; "Accept" would match
// nothing.
bool has_header(const HeaderList& headers, std::string_view lower_name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return ascii_lower(h.first) == lower_name; });
}

void drop_redirect_headers(HeaderList& headers) {
  std::erase_if(headers, [](const auto& h) {
    const std::string n = ascii_lower(h.first);
    return n == "content-length" || n == "cookie" || n == "authorization";
  });
}

// The match is case-sensitive: "http/1.1 200" and "HTTP/2 200" give nothing. "HTTP/1.1 404" of
// exactly 12 bytes passes, while "HTTP/1.1 2000" fails because byte 12 is no blank. Byte 8 is read
// only after the size test.
std::optional<int> status_code(std::string_view line) {
  const auto digit = [&](std::size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  // Byte for byte: the version in capitals, one blank on each side of three digits.
  if (!line.starts_with("HTTP/1.") || !digit(7) || line.size() < 12 || line[8] != ' ' || !digit(9) ||
      !digit(10) || !digit(11) || (line.size() > 12 && line[12] != ' '))
    return std::nullopt;
  // "HTTP/1.0 503 x" gives 5*100 + 0*10 + 3 = 503.
  return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

// Only the bytes present are compared: "" and "ht" may still begin a status line, "HTTX" may not,
// and bytes past the fifth are never looked at.
bool may_begin_status_line(std::string_view start) {
  static constexpr std::string_view kStart = "HTTP/";
  const std::size_t n = std::min(start.size(), kStart.size());
  return ascii_lower(start.substr(0, n)) == ascii_lower(kStart.substr(0, n));
}

ContentLengthValue read_content_length(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  // After blanks and tabs, a minus or any other whitespace such as CR or LF makes the value
  // invalid. " +12abc" reads as 12, while "", "abc" or "+" alone are invalid.
  if (i < value.size() && (value[i] == '-' || std::isspace(static_cast<unsigned char>(value[i]))))
    return {ContentLengthValue::invalid};
  if (i < value.size() && value[i] == '+') ++i;
  const std::size_t digits = i;
  std::uint64_t n = 0;
  bool too_large = false;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    const unsigned d = static_cast<unsigned>(value[i] - '0');
    // Caps the value at INT64_MAX: with n at 922337203685477580, a digit 7 still fits and a digit
    // 8 sets too_large. The loop goes on to the last digit, but n is not used after an overflow.
    if (n > (static_cast<std::uint64_t>(INT64_MAX) - d) / 10) too_large = true;
    n = n * 10 + d;
  }
  if (i == digits) return {ContentLengthValue::invalid};
  if (too_large) return {ContentLengthValue::too_large};
  return {ContentLengthValue::number, n};
}

namespace {

// The status line read leniently, as HTTP clients have long read it: what such a reading
// refuses is refused in its words. What passes must still be a strict status line.
std::optional<std::string> lenient_status_refusal(std::string_view line) {
  // Read as C text with its line break; a NUL byte ends the text early.
  const auto nul = line.find('\0');
  // The appended CR LF gives the last %c a byte to read after a three-digit code, so "HTTP/1.1
  // 200" yields read 5 with a CR there. A text cut at a NUL gets no line break.
  const std::string text = nul == std::string_view::npos ? std::string(line) + "\r\n" : std::string(line.substr(0, nul));
  int major = 0, minor = 0, code = 0;
  char separator = 0, digit4 = 0;
  // %3d skips leading whitespace and takes at most three digits. "HTTP/1.1 200 OK" gives 1, 1, a
  // blank, 200 and a blank, so read is 5. "HTTP/1.1 2000" leaves '0' in digit4, and "HTTP/2 200"
  // stops at the missing dot with read 1.
  int read = std::sscanf(text.c_str(), " HTTP/%1d.%1d%c%3d%c", &major, &minor, &separator, &code, &digit4);
  char two_or_three[2];
  // Handles the form without a minor version. For "HTTP/2 200" it reads code 200, and as minor
  // stays 0 the steps below see version 2.0. "HTTP/3 200" becomes version 3.0 and is refused.
  if (read == 1 && major >= 2 && std::sscanf(text.c_str(), " HTTP/%1[23] %d", two_or_three, &code) == 2) {
    read = 4;
    separator = ' ';
  } else if ((digit4 >= '0' && digit4 <= '9') || (read >= 4 && code < 100)) {
    // A fourth digit, or a code under 100 as in "HTTP/1.1 099", is refused before the version is
    // judged.
    return "Unsupported response code in HTTP response";
  }
  // Only a blank before the code counts: "HTTP/1.1\t200" reads all five values but falls through
  // to the version refusal below.
  if (read >= 4 && separator == ' ') {
    const int version = 10 * major + minor;
    // The version is 10 × major + minor: "HTTP/1.2 200" gives 12 and the text "(1.2)".
    if (version == 10 || version == 11 || version == 20) return std::nullopt;
    return "Unsupported HTTP version (" + std::to_string(version / 10) + "." + std::to_string(version % 10) +
           ") in response";
  }
  // A line whose literal fails before any conversion passes here and is left to the strict checks.
  // Where the text ends before that, as for an empty line, sscanf returns EOF rather than 0, and
  // the line is refused.
  if (read == 0) return std::nullopt;
  return "Unsupported HTTP version in response";
}

std::string invalid_field(std::string_view line) {
  return failure_text(FailureKind::bad_header, "invalid response header '" + std::string(line) + "'");
}

}  // namespace

// Once the final head is complete, later lines are ignored and refuse nothing. The length limit
// applies before either kind of reading.
std::optional<std::string> ResponseHead::add_line(std::string_view line) {
  if (complete_) return std::nullopt;
  if (line.size() > kMaxLine)
    return failure_text(FailureKind::network_error, "header field longer than " + std::to_string(kMaxLine) + " bytes");
  return in_head_ ? field_line(line) : status_line(line);
}

// The lenient refusal runs first, so its wording wins. "http/1.1 200" passes it, because the
// literal fails at once, and status_code below then refuses it as an invalid status line.
std::optional<std::string> ResponseHead::status_line(std::string_view line) {
  if (auto refusal = lenient_status_refusal(line)) return failure_text(FailureKind::bad_status, *refusal);
  // After an interim head, a damaged status line is taken for a damaged field.
  if (line.find('\0') != std::string_view::npos)
    return failure_text(status_read() ? FailureKind::bad_header : FailureKind::bad_status, "Nul byte in header");
  const auto code = status_code(line);
  if (!code) return failure_text(FailureKind::bad_status, "invalid status line '" + std::string(line) + "'");
  // A new status line drops the fields of an interim head, so only the final head's fields remain.
  fields_.clear();
  status_ = *code;
  in_head_ = true;
  return std::nullopt;
}

std::optional<std::string> ResponseHead::field_line(std::string_view line) {
  if (line.empty()) return end_of_head();
  // A CR left at the start, with bytes after it, makes the field invalid; the reader strips
  // trailing CRs before add_line.
  if (line.front() == '\r') return invalid_field(line);
  static constexpr std::string_view kLength = "content-length:";
  // This runs before the NUL, fold and colon tests, and only where the status allows content, so a
  // 204's "Content-Length: -1" passes. The colon must follow the name at once, and
  // "Content-Length: 7x" passes as 7.
  if (status_allows_content() && ascii_lower(line.substr(0, kLength.size())) == kLength &&
      read_content_length(line.substr(kLength.size())).kind == ContentLengthValue::invalid)
    return failure_text(FailureKind::bad_header, "Invalid Content-Length: value");
  if (line.find('\0') != std::string_view::npos) return failure_text(FailureKind::bad_header, "Nul byte in header");
  // A folded line continues nothing here: it is a field of its own, and no valid one.
  if (line.front() == ' ' || line.front() == '\t') return invalid_field(line);
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return failure_text(FailureKind::bad_header, "Header without colon");
  // A line that only looks like a status line is a field like any other, and no valid one.
  if (!is_http_token(line.substr(0, colon))) return invalid_field(line);
  // The limit counts only the fields of the current head, since each status line clears them; the
  // 101st field is refused.
  if (fields_.size() == kMaxFields)
    return failure_text(FailureKind::bad_header,
                        "more than " + std::to_string(kMaxFields) + " header fields in response");
  // The value keeps its blanks after the colon; first, result_headers and transfer_codings trim it
  // when they read it.
  fields_.emplace_back(ascii_lower(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  return std::nullopt;
}

bool ResponseHead::status_allows_content() const {
  return !(status_ >= 100 && status_ < 200) && status_ != 204 && status_ != 304;
}

// True for any transfer-encoding field, even one whose value is empty.
bool ResponseHead::transfer_coded() const {
  return std::any_of(fields_.begin(), fields_.end(), [](const auto& f) { return f.first == "transfer-encoding"; });
}

// Each field is split at commas, and each member is cut at ';' and trimmed: "gzip, Chunked;q=1"
// gives gzip and chunked, while ", ," adds nothing.
std::vector<std::string> ResponseHead::transfer_codings() const {
  std::vector<std::string> out;
  for (const auto& [name, value] : fields_) {
    if (name != "transfer-encoding") continue;
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      item = trim(item.substr(0, item.find(';')));
      if (!item.empty()) out.push_back(ascii_lower(item));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

// Only the first content-length field is read. "5, 5" reads as 5, because parsing stops after the
// digits, and for a complete head end_of_head has already refused lists whose members differ.
std::optional<std::uint64_t> ResponseHead::content_length() const {
  for (const auto& [name, value] : fields_) {
    if (name != "content-length") continue;
    const auto length = read_content_length(value);
    if (length.kind == ContentLengthValue::number) return length.value;
    return std::nullopt;
  }
  return std::nullopt;
}

// Leaving the head sends the next line to status_line, whether or not this head was interim.
std::optional<std::string> ResponseHead::end_of_head() {
  in_head_ = false;
  if (status_ >= 100 && status_ < 200 && status_ != 101) return std::nullopt;  // interim
  complete_ = true;
  // Two lengths that differ leave no way to tell where the content ends.
  std::optional<std::string_view> length;
  // Members are compared as trimmed text across all content-length fields. "5, 5" and two fields
  // of 5 pass, "5, 05" or 5 and 6 are refused, and empty members are skipped.
  for (const auto& [name, value] : fields_) {
    if (name != "content-length") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view item = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (item.empty()) continue;
      if (length && *length != item)
        return failure_text(FailureKind::bad_header, "conflicting content-length values '" + std::string(*length) +
                                                         "' and '" + std::string(item) + "'");
      length = item;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ResponseHead::first(std::string_view lower_name) const {
  for (const auto& [name, value] : fields_)
    if (name == lower_name) return std::string(trim(value));
  return std::nullopt;
}

// The comparison is exact after trimming: "gzip" and "x-gzip" count, "GZIP" or "gzip, br" do not.
bool ResponseHead::gzip_coded() const {
  auto coding = first("content-encoding");
  return coding && (*coding == "gzip" || *coding == "x-gzip");
}

// seen holds views of the names in fields_, which stay valid because nothing changes fields_
// during this call.
HeaderList ResponseHead::result_headers() const {
  const bool gzip = gzip_coded();
  HeaderList out;
  std::vector<std::string_view> seen;
  for (const auto& [name, value] : fields_) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);  // a later value never stands in for a refused first one
    if (gzip && (name == "content-encoding" || name == "content-length")) continue;
    std::string_view v = trim(value);
    if (is_header_value(v)) out.emplace_back(name, std::string(v));
  }
  return out;
}
