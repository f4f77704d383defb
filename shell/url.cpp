// URL parsing after the URL Standard, without a base URL, as far as the shell needs it:
// scheme, host, port and the serialised text.
#include "shell/url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "shell/percent_text.hpp"

namespace shell {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return hex_value(c) >= 0; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = to_lower(c);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// -1 marks a scheme with no default port; is_special relies on it, so the special schemes are
// exactly http, https, ws, wss, ftp and file.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool is_special(std::string_view scheme) { return scheme == "file" || default_port(scheme) != -1; }

// Each byte that starts no valid UTF-8 sequence becomes U+FFFD.
std::string valid_utf8(std::string_view s) { return repair_utf8(s, Utf8Repair::per_byte); }

// Percent-encode sets: which bytes a component escapes (every non-ASCII byte always).
enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// SpecialQuery is Query plus the apostrophe, Path is Query plus ? ^ ` { }, Userinfo is Path plus
// more, and Fragment stands apart. Bytes below 0x20 and from 0x7F up escape in every set, so a
// space is kept only under C0.
bool escapes(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == Set::C0) return false;
  if (set == Set::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == Set::Query) return query;
  if (set == Set::SpecialQuery) return query || c == '\'';
  bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  if (set == Set::Path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
         c == '\\' || c == ']' || c == '^' || c == '|';
}

void append_escaped(std::string& out, char ch, Set set) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  auto c = static_cast<unsigned char>(ch);
  if (!escapes(c, set)) {
    out += ch;
    return;
  }
  // Escapes as %XY with upper-case hex: byte 0xC3 becomes "%C3", a space "%20".
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string escaped(std::string_view s, Set set) {
  std::string out;
  for (char c : s) append_escaped(out, c, set);
  return out;
}

bool forbidden_in_host(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A special host is also refused with '%', any C0 control or DEL, checked on the host after
// percent-decoding.
bool forbidden_in_domain(unsigned char c) {
  return forbidden_in_host(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// --- IPv6 ---

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s) {
  // Fills eight 16-bit pieces from the left; piece counts those written, compress is the piece
  // index where "::" stood, or -1. A leading ':' must be part of "::".
  std::array<std::uint16_t, 8> a{};
  int piece = 0, compress = -1;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
  if (at(i) == ':') {
    if (at(i + 1) != ':') return std::nullopt;
    i += 2;
    compress = ++piece;
  }
  while (i < s.size()) {
    if (piece == 8) return std::nullopt;
    // The ':' after each piece was consumed below, so a ':' here is a "::"; a second one fails.
    if (s[i] == ':') {
      if (compress != -1) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && i < s.size() && is_hex(s[i])) {
      value = value * 16 + static_cast<unsigned>(hex_value(s[i++]));
      ++length;
    }
    // A '.' makes the digits just read the first part of a dotted IPv4 tail: they are read again
    // as decimal, and at most six pieces may come before it so the two it fills fit.
    if (at(i) == '.') {
      if (length == 0) return std::nullopt;
      i -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (i < s.size()) {
        int v4 = -1;
        if (seen > 0) {
          if (s[i] == '.' && seen < 4) ++i;
          else return std::nullopt;
        }
        if (!is_digit(at(i))) return std::nullopt;
        // A part with a leading zero such as "01" fails, and each part must stay at most 255.
        while (is_digit(at(i))) {
          int d = s[i] - '0';
          if (v4 == -1) v4 = d;
          else if (v4 == 0) return std::nullopt;
          else v4 = v4 * 10 + d;
          if (v4 > 255) return std::nullopt;
          ++i;
        }
        a[piece] = static_cast<std::uint16_t>(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    // A colon ending the text fails, as in "1::2:"; any other byte after at most four hex digits
    // fails too, so a fifth digit is refused.
    if (at(i) == ':') {
      if (++i == s.size()) return std::nullopt;
    } else if (i < s.size()) {
      return std::nullopt;
    }
    a[piece++] = static_cast<std::uint16_t>(value);
  }
  // Pieces written after "::" move to the end, leaving zeros in the gap: "1::2" gives piece 2,
  // compress 1 and one swap of a[7] with a[1], so 1,0,0,0,0,0,0,2. Without "::" all eight pieces
  // must have been written.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return a;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written "::".
  int best = -1, best_len = 1;
  // best_len starting at 1 lets only runs of two or more qualify, and the strict > keeps the first
  // of equally long runs.
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before already wrote its ':', so a later run adds one: 1,0,0,0,0,0,0,2 becomes
      // "[1::2]" and 1,0,0,0,0,0,0,0 becomes "[1::]".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    // Digits are prepended until the value is used up, so 0 writes "0" and no piece gets leading
    // zeros.
    for (unsigned v = a[i]; v || piece.empty(); v >>= 4) piece.insert(piece.begin(), kHex[v & 15]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// --- IPv4 ---

// One part of an IPv4 address in decimal, octal ("0…") or hexadecimal ("0x…"); large values
// are capped just above what any address allows.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" alone leaves no digits and reads as 0; a lone "0" stays decimal, while "010" is octal 8.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (radix == 16 && is_hex(c)) d = static_cast<unsigned>(hex_value(c));
    else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) d = static_cast<unsigned>(c - '0');
    else return std::nullopt;
    // The cap keeps v from overflowing on long input while still exceeding every limit parse_ipv4
    // allows, at most 2^32.
    v = std::min<std::uint64_t>(v * radix + d, std::uint64_t{1} << 33);
  }
  return v;
}

// Always yields at least one part: "" gives one empty part, "a." gives "a" and an empty one.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  // One trailing dot is ignored, so "1.2.3.4." ends in "4"; an empty host or "." is no number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool digits = !last.empty();
  for (char c : last) digits = digits && is_digit(c);
  // A last label of plain digits counts even when it is no valid number, such as "09", so the host
  // goes to parse_ipv4 and fails rather than passing as a domain.
  return digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." +
         std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

// --- hosts ---

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && equals_ignoring_case(label.substr(0, 4), "xn--");
}

// ASCII names whose labels are not "xn--" ones are only lower-cased; every other name goes
// through UTS #46.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // plain holds only while every byte is ASCII and no label starts with "xn--" in any case; only
  // the other names reach idn_to_ascii, as its declaration requires.
  bool plain = true;
  for (char c : domain) plain = plain && static_cast<unsigned char>(c) < 0x80;
  for (std::string_view label : split_dots(domain)) plain = plain && !starts_with_xn(label);
  std::string out;
  if (plain) {
    out = lower(domain);
  } else {
    // The replacement character is never valid in a name; NUL would cut the text short.
    if (domain.find('\0') != std::string::npos || domain.find("\xEF\xBF\xBD") != std::string::npos)
      return std::nullopt;
    auto converted = idn_to_ascii(domain);
    if (!converted) return std::nullopt;
    out = std::move(*converted);
    for (char c : out)
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  // An empty host, which takes the plain branch, fails here.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  // A bracketed host can only be IPv6 and is stored in its shortest written form.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) return std::nullopt;
    return serialise_ipv6(*a);
  }
  // A non-special host is opaque: not decoded or lower-cased, only refused for forbidden bytes,
  // with controls and non-ASCII escaped.
  if (!special) {
    for (char c : input)
      if (forbidden_in_host(static_cast<unsigned char>(c))) return std::nullopt;
    return escaped(input, Set::C0);
  }
  // Decoding comes first, so "%2F" becomes '/' and is still refused below, and invalid UTF-8 it
  // produces becomes U+FFFD, which domain_to_ascii rejects.
  auto ascii = domain_to_ascii(valid_utf8(percent_decode(input)));
  if (!ascii) return std::nullopt;
  for (char c : *ascii)
    if (forbidden_in_domain(static_cast<unsigned char>(c))) return std::nullopt;
  // A host whose last label looks numeric must be a valid IPv4 address and is returned in dotted
  // form.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// "C:" or "C|"; normalised: only "C:".
bool is_drive_letter(std::string_view s, bool normalised = false) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalised && s[1] == '|'));
}

// "%2e" in any case counts as a dot, so "%2E%2e" removes a segment just like "..".
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// The parts of a URL record while it is parsed.
struct Record {
  // An unset host means no authority at all, while "" is an empty one that serialise still writes
  // as "//"; port -1 means none or the default.
  std::string scheme, username, password;
  std::optional<std::string> host;
  int port = -1;
  // Set only when the text after the scheme does not begin with '/', as in "mailto:x"; path then
  // stays empty.
  std::optional<std::string> opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query, fragment;

  std::string serialise() const {
    std::string out = scheme + ":";
    if (host) {
      out += "//";
      if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":" + password;
        out += "@";
      }
      out += *host;
      if (port != -1) out += ":" + std::to_string(port);
    }
    if (opaque_path) {
      out += *opaque_path;
    } else {
      // Keeps a path that starts with "//" from reading as a host.
      if (!host && path.size() > 1 && path[0].empty()) out += "/.";
      for (const auto& segment : path) out += "/" + segment;
    }
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
  }
};

class Parser {
 public:
  explicit Parser(std::string input) : in_(std::move(input)) {}

  // Steps share one cursor i_ in a fixed order: scheme, then exactly one of file, authority, path
  // or opaque path, then query and fragment, each going on where the last stopped.
  std::optional<Record> run() {
    if (!scheme()) return std::nullopt;
    if (r_.scheme == "file") {
      if (!file()) return std::nullopt;
    } else if (special_) {
      while (slash(i_)) ++i_;
      // Any count of slashes or backslashes was skipped, none included, so "http:example.com"
      // still gets the host "example.com".
      if (!authority()) return std::nullopt;
    } else if (at(i_) == '/' && at(i_ + 1) == '/') {
      i_ += 2;
      if (!authority()) return std::nullopt;
    } else if (at(i_) == '/') {
      ++i_;
      path();
    } else {
      opaque_path();
    }
    query_and_fragment();
    return std::move(r_);
  }

 private:
  char at(std::size_t k) const { return k < in_.size() ? in_[k] : '\0'; }
  bool done(std::size_t k) const { return k >= in_.size(); }
  bool slash(std::size_t k) const { return !done(k) && (in_[k] == '/' || (special_ && in_[k] == '\\')); }
  bool ends_authority(std::size_t k) const {
    return done(k) || slash(k) || in_[k] == '?' || in_[k] == '#';
  }

  bool scheme() {
    if (in_.empty() || !is_alpha(in_[0])) return false;
    std::size_t k = 1;
    while (!done(k) && (is_alpha(in_[k]) || is_digit(in_[k]) || in_[k] == '+' || in_[k] == '-' ||
                        in_[k] == '.'))
      ++k;
    if (at(k) != ':') return false;
    r_.scheme = lower(std::string_view(in_).substr(0, k));
    special_ = is_special(r_.scheme);
    i_ = k + 1;
    return true;
  }

  bool file() {
    // The host is set even when no authority follows, so a file URL is always written with "//".
    r_.host = "";
    if (slash(i_) && slash(i_ + 1)) {
      i_ += 2;
      std::size_t end = i_;
      while (!ends_authority(end)) ++end;
      std::string_view text = std::string_view(in_).substr(i_, end - i_);
      // "file://C|/" names no host: the drive letter starts the path.
      if (is_drive_letter(text)) {
        // i_ still points at the drive letter, so the path reads it as its first segment.
        path();
        return true;
      }
      i_ = end;
      if (!text.empty()) {
        auto host = parse_host(text, true);
        if (!host) return false;
        r_.host = *host == "localhost" ? "" : *host;
      }
      path_start();
    } else {
      if (slash(i_)) ++i_;
      path();
    }
    return true;
  }

  bool authority() {
    std::size_t end = i_;
    while (!ends_authority(end)) ++end;
    std::string_view text = std::string_view(in_).substr(i_, end - i_);
    i_ = end;
    // The last '@' ends the userinfo, so in "a@b@h" the user is "a@b", escaped to "a%40b"; the
    // first ':' inside splits user from password.
    std::size_t at_sign = text.rfind('@');
    if (at_sign != std::string_view::npos) {
      std::string_view info = text.substr(0, at_sign);
      std::size_t colon = info.find(':');
      r_.username = escaped(info.substr(0, colon), Set::Userinfo);
      if (colon != std::string_view::npos) r_.password = escaped(info.substr(colon + 1), Set::Userinfo);
      text.remove_prefix(at_sign + 1);
      // An '@' with nothing after it leaves no host and fails.
      if (text.empty()) return false;
    }
    // The port starts at the first ":" outside brackets.
    std::size_t colon = std::string_view::npos;
    bool bracket = false;
    for (std::size_t k = 0; k < text.size() && colon == std::string_view::npos; ++k) {
      if (text[k] == '[') bracket = true;
      else if (text[k] == ']') bracket = false;
      else if (text[k] == ':' && !bracket) colon = k;
    }
    std::string_view host_text = text.substr(0, colon);
    if (host_text.empty() && (special_ || colon != std::string_view::npos)) return false;
    auto host = parse_host(host_text, special_);
    if (!host) return false;
    r_.host = *host;
    if (colon != std::string_view::npos && !port(text.substr(colon + 1))) return false;
    path_start();
    return true;
  }

  bool port(std::string_view digits) {
    if (digits.empty()) return true;
    long v = 0;
    for (char c : digits) {
      if (!is_digit(c)) return false;
      v = v * 10 + (c - '0');
      if (v > 65535) return false;
    }
    r_.port = v == default_port(r_.scheme) ? -1 : static_cast<int>(v);
    return true;
  }

  void path_start() {
    // For special schemes one slash or backslash before the path is optional and a path is always
    // read; other schemes read one only when '/' follows.
    if (special_) {
      if (slash(i_)) ++i_;
      path();
    } else if (at(i_) == '/') {
      ++i_;
      path();
    }
  }

  void path() {
    std::string segment;
    for (;; ++i_) {
      // Segments end at a slash, '?', '#' or the end of input, each byte escaped with the Path
      // set; dot segments are resolved as they close.
      bool end = done(i_) || in_[i_] == '?' || in_[i_] == '#';
      bool separator = !end && slash(i_);
      if (end || separator) {
        if (is_double_dot(segment)) {
          // A file path never loses its drive letter.
          bool drive = r_.scheme == "file" && r_.path.size() == 1 && is_drive_letter(r_.path[0], true);
          if (!r_.path.empty() && !drive) r_.path.pop_back();
          // A final ".." or "." keeps a trailing slash: "/a/.." pops "a", then adds an empty
          // segment, giving the path "/".
          if (!separator) r_.path.emplace_back();
        } else if (is_single_dot(segment)) {
          if (!separator) r_.path.emplace_back();
        } else {
          // Only the first segment of a file path has "C|" turned into "C:".
          if (r_.scheme == "file" && r_.path.empty() && is_drive_letter(segment)) segment[1] = ':';
          r_.path.push_back(std::move(segment));
        }
        segment.clear();
        if (end) return;
      } else {
        append_escaped(segment, in_[i_], Set::Path);
      }
    }
  }

  void opaque_path() {
    std::string p;
    for (; !done(i_) && in_[i_] != '?' && in_[i_] != '#'; ++i_) {
      // A space before the query or fragment would be cut off when read back.
      if (in_[i_] == ' ' && (at(i_ + 1) == '?' || at(i_ + 1) == '#')) p += "%20";
      else append_escaped(p, in_[i_], Set::C0);
    }
    r_.opaque_path = std::move(p);
  }

  void query_and_fragment() {
    if (at(i_) == '?') {
      // The query runs to the first '#' after it, and the fragment takes all that is left, any
      // later '#' included.
      std::size_t end = in_.find('#', i_);
      if (end == std::string::npos) end = in_.size();
      r_.query = escaped(std::string_view(in_).substr(i_ + 1, end - i_ - 1),
                         special_ ? Set::SpecialQuery : Set::Query);
      i_ = end;
    }
    if (at(i_) == '#' && !done(i_))
      r_.fragment = escaped(std::string_view(in_).substr(i_ + 1), Set::Fragment);
  }

  // in_ holds the prepared text that the cursor i_ walks; special_ is set by scheme() and changes
  // how slashes and the query are read.
  std::string in_;
  std::size_t i_ = 0;
  bool special_ = false;
  Record r_;
};

// Leading and trailing controls and spaces go, tabs and newlines anywhere.
std::string prepared(std::string_view text) {
  // The trim takes every byte up to 0x20, NUL included; CR is also removed inside, and invalid
  // UTF-8 is replaced per byte after the removals.
  auto control_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && control_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && control_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return valid_utf8(out);
}

}  // namespace

bool same_host(std::string_view a, std::string_view b) { return equals_ignoring_case(a, b); }

std::optional<Url> parse_url(std::string_view text) {
  auto record = Parser(prepared(text)).run();
  if (!record) return std::nullopt;
  Url url;
  url.scheme = record->scheme;
  if (record->host && !record->host->empty()) url.host = record->host;
  url.port = record->port;
  url.text = record->serialise();
  return url;
}

}  // namespace shell
