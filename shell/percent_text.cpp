/*
 * Decodes percent escapes byte by byte and repairs the result's UTF-8 as a separate step, since
 * decoded bytes are not checked. utf8_sequence checks one sequence at a time, and repair_utf8
 * replaces each invalid stretch with the replacement sequence.
 */
#include "shell/percent_text.hpp"

namespace shell {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// At s[i]: the length of a valid UTF-8 sequence (ok = true), or of the longest start of one,
// at least 1 (ok = false).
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
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    ok = false;
    return 1;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size() || b(i + k) < lo || b(i + k) > hi) {
      ok = false;
      // Returns how many bytes formed a valid start, so the caller can skip them as one unit.
      return k;
    }
    // Only the second byte has a narrowed range; each later byte takes the usual continuation
    // range.
    lo = 0x80, hi = 0xBF;
  }
  return len;
}

}  // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    int high = -1, low = -1;
    // A '%' not followed by two hex digits is copied as it is: "%2F" gives '/', while "%zz" stays
    // as it is.
    if (s[i] == '%' && i + 2 < s.size()) high = hex_value(s[i + 1]), low = hex_value(s[i + 2]);
    if (high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string repair_utf8(std::string_view s, Utf8Repair how) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    bool ok;
    std::size_t n = utf8_sequence(s, i, ok);
    if (ok) {
      out.append(s.substr(i, n));
    } else {
      out.append(kReplacement);
      // Example: "\xE2\x82A" gets one replacement for the broken two-byte start, or two with
      // per_byte, where \x82 then fails alone.
      if (how == Utf8Repair::per_byte) n = 1;
    }
    i += n;
  }
  return out;
}

}  // namespace shell
