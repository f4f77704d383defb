/*
 * Parses version text into a Version by splitting off build metadata at the first '+', then
 * pre-release identifiers at the first '-' of what remains, then exactly three dot-separated core
 * numbers. to_string writes the parts back in that order. Empty identifiers, bytes outside 0-9,
 * A-Z, a-z and '-', leading zeros in core numbers and in all-digit pre-release identifiers, and
 * core numbers beyond uint64 are rejected.
 */
#include "shell/semver.hpp"

#include <charconv>

namespace shell {
namespace {

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// A numeric core part: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> numeric(std::string_view s) {
  // "0" passes but "01" fails; from_chars reports an error for values above 2^64 - 1.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  while (true) {
    auto dot = s.find('.');
    auto id = s.substr(0, dot);
    // Leading, trailing or doubled dots, as in "a..b", give an empty identifier and fail.
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!is_alnum_or_hyphen(c)) return std::nullopt;
    // Only pre-release identifiers refuse "01"; build metadata keeps it, and "0a" passes since it
    // is not all digits.
    if (pre && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // Build metadata goes first so that "1.0.0+x-y" does not take "-y" as a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto b = identifiers(text.substr(plus + 1), false);
    if (!b) return std::nullopt;
    v.build = std::move(*b);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto p = identifiers(text.substr(dash + 1), true);
    if (!p) return std::nullopt;
    v.pre = std::move(*p);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = numeric(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::string Version::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i ? "." : "-") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) s += (i ? "." : "+") + build[i];
  return s;
}

}  // namespace shell
