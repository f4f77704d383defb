#pragma once
// Percent-decoding and UTF-8 repair for address text. The address parser and the bundle protocol
// both decode; they differ only in how much of a broken UTF-8 sequence one U+FFFD replaces.
#include <string>
#include <string_view>

namespace shell {

// The value of a hexadecimal digit in either case; -1 for any other character.
int hex_value(char c);

// Every "%" followed by two hexadecimal digits becomes that byte; any other "%" stays as written.
// The result may hold any bytes.
std::string percent_decode(std::string_view s);

// What one U+FFFD stands for in text that is not valid UTF-8.
enum class Utf8Repair {
  per_byte,         // each byte that does not start a valid sequence
  maximal_subpart,  // the longest start of a valid sequence, at least one byte
};

// The text with every invalid UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged.
// Overlong forms, surrogates and values beyond U+10FFFF are invalid.
std::string repair_utf8(std::string_view s, Utf8Repair how);

}  // namespace shell
