#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <string>
#include <string_view>

// Appends the encoding of bytes to out, so a large text is written once, in place.
void append_base64(std::string& out, std::string_view bytes);

inline std::string base64(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}
