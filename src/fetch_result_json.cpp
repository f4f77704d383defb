/*
 * Builds the success answer as one JSON text of status, header object and Base64 content, with
 * append_json_string escaping each header name and value.
 */
#include "src/fetch_result_json.hpp"

#include "src/base64.hpp"

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      default:
        if (c < 32) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string fetch_result_json(FetchResult result) {
  std::string out;
  std::size_t head = 64;
  for (const auto& [name, value] : result.headers) head += name.size() + value.size() + 6;
  // Reserves the exact Base64 length plus room for the headers; a 10-byte body adds 4 * ((10 + 2)
  // / 3) = 16.
  out.reserve(head + 4 * ((result.body.size() + 2) / 3));
  out += "{\"status\":";
  out += std::to_string(result.status);
  out += ",\"headers\":{";
  bool first = true;
  for (const auto& [name, value] : result.headers) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    out += ':';
    append_json_string(out, value);
  }
  // Base64 needs no escapes: it goes straight into the text.
  out += "},\"body\":\"";
  append_base64(out, result.body);
  // Swapping with an empty string frees the content's buffer before the answer is returned.
  std::string().swap(result.body);
  out += "\"}";
  return out;
}
