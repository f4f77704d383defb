/*
 * Tests percent_decode, both modes of repair_utf8, and which repair mode parse_url and
 * request_path each use, all by comparing outputs for fixed inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/bundle/asset_protocol.hpp"
#include "shell/percent_text.hpp"
#include "shell/url.hpp"

namespace {

// kFffd is the three-byte UTF-8 form of U+FFFD, the replacement character, and each case counts
// how many copies a repair writes.
const std::string kFffd = "\xEF\xBF\xBD";

// Only a percent followed by two hex digits, in either case, is decoded, and only once: %%41 keeps
// the first percent and gives %A, and %2525 gives %25.
TEST(PercentText, DecodesOnlyCompleteEscapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a%41b", "aAb"},      {"%4a%4A", "JJ"},     {"%41", "A"},
      {"%4", "%4"},          {"%", "%"},           {"x%", "x%"},
      {"%%41", "%A"},        {"%zz%g1%1g", "%zz%g1%1g"},
      {"%00%FF", std::string("\0\xFF", 2)},        {"%2525", "%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::percent_decode(c.in), c.out) << c.in;
}

// Valid text passes unchanged; the two modes differ only in how much one U+FFFD replaces.
TEST(PercentText, RepairsUtf8PerByteOrPerMaximalSubpart) {
  using shell::Utf8Repair;
  struct Case {
    std::string in, per_byte, maximal;
  };
  // A cut three-byte sequence followed by A gives two replacements per byte but one per maximal
  // subpart. Overlong forms, surrogates and code points above U+10FFFF give one per byte in both
  // modes, because their second byte is already out of range for that lead byte.
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80",
       "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF\xFE", kFffd + kFffd, kFffd + kFffd},
      {"\x80\x80", kFffd + kFffd, kFffd + kFffd},
      {"cut\xE2\x82" "A", "cut" + kFffd + kFffd + "A", "cut" + kFffd + "A"},
      {"\xF0\x9F\x98", kFffd + kFffd + kFffd, kFffd},
      {"\xC3", kFffd, kFffd},
      {"\xC0\xAF", kFffd + kFffd, kFffd + kFffd},                      // overlong lead
      {"\xE0\x80\x80", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},  // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},  // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + kFffd},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xED\x9F\xBF", "\xED\x9F\xBF", "\xED\x9F\xBF"},              // U+D7FF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::repair_utf8(c.in, Utf8Repair::per_byte), c.per_byte) << c.in;
    EXPECT_EQ(shell::repair_utf8(c.in, Utf8Repair::maximal_subpart), c.maximal) << c.in;
  }
}

// The address parser repairs byte by byte, the bundle's request paths per maximal subpart.
TEST(PercentText, EachCallerKeepsItsRepair) {
  // The address parser replaces each of the two cut bytes on its own and then percent-encodes the
  // result; request_path decodes the escape first and replaces the cut sequence once.
  EXPECT_EQ(shell::parse_url("http://a/cut\xE2\x82" "A")->text, "http://a/cut%EF%BF%BD%EF%BF%BDA");
  EXPECT_EQ(shell::request_path("app://localhost/cut%E2%82A"), "cut" + kFffd + "A");
}

}  // namespace
