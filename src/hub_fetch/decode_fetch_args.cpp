#include "src/hub_fetch/decode_fetch_args.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

constexpr const char* kCommand = "wk_fetch";

std::string invalid_args(const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + kCommand + "`: " + reason;
}

std::string invalid_type(const nlohmann::json& value, const char* expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + expected;
}

// A text in double quotes, escaped as a debugging view of a string would show it.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Shortest text that reads back as the same number, never with an exponent, always with a
// decimal point for finite numbers.
std::string float_text(double d) {
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s = r.ec == std::errc() ? std::string(buf, r.ptr) : std::to_string(d);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// A number past the 64-bit integers that was written without fraction or exponent reaches us
// as a double. The page's bridge writes every whole number below 1e21 so: in the shortest
// digits that read back as it, filled up with zeros.
std::optional<std::string> whole_number_text(double d) {
  // Nearer zero, a number without fraction or exponent is read as an integer already.
  const bool past_integers = d >= 18446744073709551616.0 || d < -9223372036854775808.0;
  if (!std::isfinite(d) || std::trunc(d) != d || !past_integers || std::fabs(d) >= 1e21) return std::nullopt;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (r.ec != std::errc()) return std::nullopt;
  const std::string_view sci(buf, r.ptr);
  const auto e = sci.find('e');
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  if (static_cast<int>(digits.size()) > exponent + 1) return std::nullopt;
  digits.resize(exponent + 1, '0');
  return (d < 0 ? "-" : "") + digits;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      if (auto whole = whole_number_text(v.get<double>())) return "integer `" + *whole + "`";
      return "floating point `" + float_text(v.get<double>()) + "`";
    case nlohmann::json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: break;
  }
  return "unit value";
}

std::variant<FetchRequest, std::string> decode_fetch_args(const nlohmann::json& args) {
  FetchRequest req;
  // The first failing key decides; later keys are not read.
  auto required = [&](const std::string& key, std::string& out) -> std::optional<std::string> {
    if (args.is_binary())
      return invalid_args(key, std::string("command ") + kCommand + " expected a value for key " + key +
                                   " but the IPC call used a bytes payload");
    auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end())
      return invalid_args(key, std::string("command ") + kCommand + " missing required key " + key);
    if (!it->is_string()) return invalid_args(key, invalid_type(*it, "a string"));
    out = it->get<std::string>();
    return std::nullopt;
  };
  if (auto e = required("url", req.url)) return *e;
  if (auto e = required("method", req.method)) return *e;

  if (auto it = args.find("body"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return invalid_args("body", invalid_type(*it, "a string"));
    req.body = it->get<std::string>();
  }
  if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
    if (!it->is_object()) return invalid_args("headers", invalid_type(*it, "a map"));
    req.headers.reserve(std::min<std::size_t>(it->size(), 21'845));
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) return invalid_args("headers", invalid_type(value, "a string"));
      req.headers.emplace_back(name, value.get<std::string>());
    }
  }
  return req;
}
