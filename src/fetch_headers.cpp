/*
 * Applies a fetch's header rules in both directions. Outgoing, request_headers filters, replaces
 * and validates the page's headers, and drop_redirect_headers trims them for a redirect. Incoming,
 * ResponseHead takes one line at a time through add_line. A status line opens each head, fields
 * collect under lower-case names, and a blank line ends it. Interim 1xx heads are skipped until a
 * final head sets complete, and the accessors then read what was collected.
 */
#include "src/fetch_headers.hpp"

#include <algorithm>

namespace {

// Only ASCII letters, digits and the listed punctuation count; every byte above 127 fails both
// tests.
bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    // Only tab, space and visible ASCII pass; one CR, LF or byte of 127 or more makes the whole
    // value invalid.
    return c == '\t' || (c >= 32 && c <= 126);
  });
}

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
    if (lower == "host" || lower == "content-length") continue;
    // Replacement matches the exact letter case, so "Accept" then "accept" both stay, while an x-…
    // name given twice is sent twice.
    if (!(name.starts_with("x-") || name.starts_with("X-")))
      std::erase_if(out, [&](const auto& h) { return h.first == name; });
    out.emplace_back(name, value);
  }
  // Checking runs after filtering, so a malformed host or content-length header was already
  // dropped and never fails the request.
  for (const auto& [name, value] : out)
    if (!is_http_token(name) || !is_header_value(value))
      return "Bad Header: invalid header '" + name + ": " + value + "'";
  return out;
}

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

std::optional<int> status_code(std::string_view line) {
  const auto digit = [&](std::size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  // Byte for byte: the version in capitals, one blank on each side of three digits.
  if (!line.starts_with("HTTP/1.") || !digit(7) || line.size() < 12 || line[8] != ' ' || !digit(9) ||
      !digit(10) || !digit(11) || (line.size() > 12 && line[12] != ' '))
    return std::nullopt;
  return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

std::optional<std::string> ResponseHead::add_line(std::string_view line) {
  if (complete_) return std::nullopt;
  if (line.size() > kMaxLine) return "Network Error: header field longer than " + std::to_string(kMaxLine) + " bytes";
  if (!in_head_) {
    const auto code = status_code(line);
    if (!code) return "Bad Status: invalid status line '" + std::string(line) + "'";
    // A new status line after an interim head discards that head's fields, so only the final
    // head's fields remain.
    fields_.clear();
    status_ = *code;
    in_head_ = true;
    return std::nullopt;
  }
  if (line.empty()) return end_of_head();
  // A line that only looks like a status line is a field like any other, and no valid one.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || !is_http_token(line.substr(0, colon)))
    return "Bad Header: invalid response header '" + std::string(line) + "'";
  // At 100 stored fields the next one fails the exchange rather than being dropped.
  if (fields_.size() == kMaxFields)
    return "Bad Header: more than " + std::to_string(kMaxFields) + " header fields in response";
  fields_.emplace_back(ascii_lower(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  return std::nullopt;
}

std::optional<std::string> ResponseHead::end_of_head() {
  in_head_ = false;
  // A 100 or 103 head leaves both flags false, so the next line must be a fresh status line.
  if (status_ >= 100 && status_ < 200 && status_ != 101) return std::nullopt;  // interim
  complete_ = true;
  // Two lengths that differ leave no way to tell where the content ends.
  std::optional<std::string_view> length;
  for (const auto& [name, value] : fields_) {
    if (name != "content-length") continue;
    std::string_view rest = value;
    // A field may list comma-separated values, and all of them across all fields must agree as
    // text. "5, 5" plus another field "5" passes, but "5" and "6" fail, and so do "05" and "5".
    // Empty items such as those in "5,,5" are skipped.
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view item = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (item.empty()) continue;
      if (length && *length != item)
        return "Bad Header: conflicting content-length values '" + std::string(*length) + "' and '" +
               std::string(item) + "'";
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

bool ResponseHead::gzip_coded() const {
  auto coding = first("content-encoding");
  return coding && (*coding == "gzip" || *coding == "x-gzip");
}

HeaderList ResponseHead::result_headers() const {
  const bool gzip = gzip_coded();
  HeaderList out;
  std::vector<std::string_view> seen;
  for (const auto& [name, value] : fields_) {
    // Only the first field of each name counts; seen holds views into fields_, which stays
    // unchanged while they are used.
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);  // a later value never stands in for a refused first one
    // Once the content is gunzipped, its coding and length no longer describe the bytes the page
    // receives.
    if (gzip && (name == "content-encoding" || name == "content-length")) continue;
    std::string_view v = trim(value);
    if (is_header_value(v)) out.emplace_back(name, std::string(v));
  }
  return out;
}
