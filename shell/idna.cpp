// Host names to ASCII after UTS #46 as the URL Standard has it: non-transitional processing,
// joiners and bidi checked, hyphen positions and DNS lengths not. libidn2 maps and checks each
// label; the bidi rule also binds the other labels of a name that holds right-to-left text,
// which libidn2 does not look at, so that part is checked here.
#include <fribidi.h>
#include <idn2.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/url.hpp"

namespace shell {
namespace {

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// Labels split at "." and at the full stops that UTS #46 maps to it (U+3002, U+FF0E, U+FF61).
std::vector<std::string> split_labels(std::string_view domain) {
  std::vector<std::string> labels(1);
  for (std::size_t i = 0; i < domain.size(); ++i) {
    std::string_view rest = domain.substr(i);
    if (rest.front() == '.') {
      labels.emplace_back();
    } else if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
               rest.starts_with("\xEF\xBD\xA1")) {
      labels.emplace_back();
      i += 2;
    } else {
      labels.back() += rest.front();
    }
  }
  return labels;
}

// One label holding non-ASCII text or starting "xn--": mapped, normalised, checked and encoded
// by libidn2. Its answer may hold dots of its own where the mapping made some.
std::optional<std::string> label_to_ascii(std::string label) {
  // libidn2's tables predate Unicode 15.1, which maps the capital sharp s to "ß", not to "ss".
  for (std::size_t at; (at = label.find("\xE1\xBA\x9E")) != std::string::npos;)
    label.replace(at, 3, "\xC3\x9F");
  std::uint8_t* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()), &out,
                          IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) {
    idn2_free(out);
    return std::nullopt;
  }
  std::string ascii(reinterpret_cast<const char*>(out));
  idn2_free(out);
  return ascii;
}

// The code points of a converted label: "xn--" labels decoded, others as they are.
std::optional<std::u32string> code_points(const std::string& ascii_label) {
  if (!starts_with_xn(ascii_label)) return std::u32string(ascii_label.begin(), ascii_label.end());
  std::uint32_t* out = nullptr;
  if (idn2_to_unicode_8z4z(ascii_label.c_str(), &out, 0) != IDN2_OK) {
    idn2_free(out);
    return std::nullopt;
  }
  std::u32string points;
  for (const std::uint32_t* p = out; *p; ++p) points += static_cast<char32_t>(*p);
  idn2_free(out);
  return points;
}

FriBidiCharType bidi_type(char32_t c) { return fribidi_get_bidi_type(static_cast<FriBidiChar>(c)); }

bool right_to_left(FriBidiCharType t) {
  return t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL || t == FRIBIDI_TYPE_AN;
}

// The six conditions of RFC 5893, section 2, for one label of a name with right-to-left text.
bool bidi_rule_holds(const std::u32string& label) {
  if (label.empty()) return true;
  FriBidiCharType first = bidi_type(label.front());
  bool rtl = first == FRIBIDI_TYPE_RTL || first == FRIBIDI_TYPE_AL;
  if (!rtl && first != FRIBIDI_TYPE_LTR) return false;
  bool en = false, an = false;
  for (char32_t c : label) {
    FriBidiCharType t = bidi_type(c);
    bool shared = t == FRIBIDI_TYPE_EN || t == FRIBIDI_TYPE_ES || t == FRIBIDI_TYPE_CS ||
                  t == FRIBIDI_TYPE_ET || t == FRIBIDI_TYPE_ON || t == FRIBIDI_TYPE_BN ||
                  t == FRIBIDI_TYPE_NSM;
    bool allowed = shared || (rtl ? t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL || t == FRIBIDI_TYPE_AN
                                  : t == FRIBIDI_TYPE_LTR);
    if (!allowed) return false;
    en = en || t == FRIBIDI_TYPE_EN;
    an = an || t == FRIBIDI_TYPE_AN;
  }
  std::size_t end = label.size();
  while (end > 0 && bidi_type(label[end - 1]) == FRIBIDI_TYPE_NSM) --end;
  if (end == 0) return false;
  FriBidiCharType last = bidi_type(label[end - 1]);
  if (rtl)
    return !(en && an) && (last == FRIBIDI_TYPE_RTL || last == FRIBIDI_TYPE_AL ||
                           last == FRIBIDI_TYPE_EN || last == FRIBIDI_TYPE_AN);
  return last == FRIBIDI_TYPE_LTR || last == FRIBIDI_TYPE_EN;
}

}  // namespace

std::optional<std::string> idn_to_ascii(std::string_view domain) {
  std::string ascii;
  bool first = true;
  for (const std::string& label : split_labels(domain)) {
    if (!first) ascii += '.';
    first = false;
    if (is_ascii(label) && !starts_with_xn(label)) {
      for (char c : label) ascii += to_lower(c);
      continue;
    }
    auto converted = label_to_ascii(label);
    if (!converted) return std::nullopt;
    ascii += *converted;
  }
  // A name with right-to-left text holds every one of its labels to the bidi rule.
  std::vector<std::u32string> labels;
  bool bidi_domain = false;
  for (const std::string& label : split_labels(ascii)) {
    auto points = code_points(label);
    if (!points) return std::nullopt;
    for (char32_t c : *points) bidi_domain = bidi_domain || right_to_left(bidi_type(c));
    labels.push_back(std::move(*points));
  }
  if (bidi_domain)
    for (const auto& label : labels)
      if (!bidi_rule_holds(label)) return std::nullopt;
  return ascii;
}

}  // namespace shell
