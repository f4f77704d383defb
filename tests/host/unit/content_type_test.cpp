/*
 * Tests the three content-type lookups against tables of inputs and expected results.
 * sniff_content_type reads leading bytes, extension_content_type reads a path, and content_type
 * combines the two. In the signature table an empty expected type means the bytes are not
 * recognised, so JSON, script, svg markup and a pre tag get nothing from their bytes alone. Each
 * expectation streams its input, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/bundle/content_type.hpp"

namespace {

using namespace std::literals;

// The html rows show that leading whitespace is skipped, that the doctype matches in any case, and
// that only certain opening tags count as html.
TEST(ContentType, Signatures) {
  struct Case {
    std::string bytes;
    const char* type;
  };
  // The s literal keeps embedded zero bytes as part of each input; a plain char pointer would end
  // the bytes at the first zero.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0"s, "image/png"},
      {"\xff\xd8\xff\xe0"s, "image/jpeg"},
      {"GIF89a.."s, "image/gif"},
      {"RIFF\0\0\0\0WEBPVP8"s, "image/webp"},
      {"wOFF\0\1\0\0"s, "application/font-woff"},
      {"wOF2\0\1\0\0"s, "application/font-woff2"},
      {"<!DOCTYPE html>\n<p>"s, "text/html"},
      {"  \n<!doctype HTML>"s, "text/html"},
      {"<html lang=de>"s, "text/html"},
      {"<script>x()</script>"s, "text/html"},
      {"<!-- c -->"s, "text/html"},
      {"<pre>not a match</pre>"s, ""},
      {"<svg xmlns='x'/>"s, ""},
      {"{\"a\":1}"s, ""},
      {"'use strict';"s, ""},
      {""s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::sniff_content_type(c.bytes), c.type) << c.bytes;
}

TEST(ContentType, Extensions) {
  struct Case {
    const char* path;
    const char* type;
  };
  // An unknown extension, an upper-case extension, no extension at all, or a dot only in a
  // directory name all fall back to text/html. Only the last dot of the file name counts, as
  // a.tar.json shows.
  const Case cases[] = {
      {"a.bin", "application/octet-stream"}, {"a.css", "text/css"},
      {"a.less", "text/css"},                {"a.sass", "text/css"},
      {"a.styl", "text/css"},                {"a.csv", "text/csv"},
      {"a.html", "text/html"},               {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},           {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},        {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},                {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},            {"a.txt", "text/plain"},
      {"a.webmanifest", "text/html"},        {"a.JS", "text/html"},
      {"noextension", "text/html"},          {"dir.v2/file", "text/html"},
      {"a.tar.json", "application/json"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::extension_content_type(c.path), c.type) << c.path;
}

// A recognised signature beats the extension, as a page named missing.js shows, except that an svg
// path keeps image/svg+xml. Unrecognised bytes leave the choice to the extension, and webmanifest
// falls back to text/html like any unknown extension.
TEST(ContentType, SignatureBeforeExtensionExceptForSvg) {
  struct Case {
    std::string bytes;
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"<!DOCTYPE html>", "missing.js", "text/html"},
      {"<!DOCTYPE html>", "picture.svg", "image/svg+xml"},
      {"\x89PNG\r\n\x1a\n"s, "icon.json", "image/png"},
      {"var x;", "app.js", "text/javascript"},
      {"{\"name\":\"x\"}", "manifest.webmanifest", "text/html"},
      {"plain", "notes.txt", "text/plain"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::content_type(c.bytes, c.path), c.type) << c.path;
}

}  // namespace
