/*
 * Picks a response content type for a bundle file. sniff_content_type matches leading byte
 * signatures, then falls back to an HTML tag check. extension_content_type maps the last extension
 * through a fixed table, and content_type prefers the sniffed answer except for ".svg" paths.
 */
#include "shell/bundle/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace shell {
namespace {

// The length check comes first, so a signature at an offset past a short buffer is a plain
// mismatch.
bool starts_with_at(std::string_view b, std::size_t at, std::string_view sig) {
  return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
}

// Only s is lowered, so prefix must already be lower case, as every tag in looks_like_html is.
bool iequal_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// HTML is recognised like browsers do: after leading white space, one of the usual
// opening tags followed by a blank or ">".
bool looks_like_html(std::string_view b) {
  static constexpr std::array<std::string_view, 17> tags = {
      "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1", "<div", "<font",
      "<table", "<a", "<style", "<title", "<b", "<body", "<br", "<p", "<!--"};
  std::size_t i = 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' ||
                          b[i] == '\f'))
    ++i;
  auto rest = b.substr(i);
  for (auto tag : tags) {
    if (!iequal_prefix(rest, tag)) continue;
    // A comment opener needs no following character; every other tag does, so "<bold" is not taken
    // for "<b".
    if (tag == "<!--") return true;
    // A tag that fills the whole rest of the buffer fails here, since a blank or ">" must follow
    // it.
    if (rest.size() > tag.size() && (rest[tag.size()] == ' ' || rest[tag.size()] == '>'))
      return true;
  }
  return false;
}

}  // namespace

std::string_view sniff_content_type(std::string_view b) {
  using namespace std::literals;
  if (starts_with_at(b, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_at(b, 0, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_at(b, 0, "GIF87a") || starts_with_at(b, 0, "GIF89a")) return "image/gif";
  if (starts_with_at(b, 0, "RIFF") && starts_with_at(b, 8, "WEBP")) return "image/webp";
  if (starts_with_at(b, 0, "RIFF") && starts_with_at(b, 8, "WAVE")) return "audio/x-wav";
  // The length conditions keep tiny buffers that merely start with "BM" or the icon header from
  // matching.
  if (starts_with_at(b, 0, "BM") && b.size() > 14) return "image/bmp";
  if (starts_with_at(b, 0, "\0\0\1\0"sv) && b.size() > 6) return "image/vnd.microsoft.icon";
  if (starts_with_at(b, 0, "wOFF")) return "application/font-woff";
  if (starts_with_at(b, 0, "wOF2")) return "application/font-woff2";
  if (starts_with_at(b, 0, "\0\1\0\0\0"sv)) return "application/font-sfnt";
  if (starts_with_at(b, 0, "OTTO")) return "application/font-sfnt";
  if (starts_with_at(b, 0, "%PDF-")) return "application/pdf";
  if (starts_with_at(b, 4, "ftyp")) return "video/mp4";
  if (starts_with_at(b, 0, "\x1a\x45\xdf\xa3"sv)) return "video/webm";
  if (starts_with_at(b, 0, "OggS")) return "audio/ogg";
  if (starts_with_at(b, 0, "ID3") || starts_with_at(b, 0, "\xff\xfb"sv)) return "audio/mpeg";
  if (starts_with_at(b, 0, "PK\3\4"sv)) return "application/zip";
  if (starts_with_at(b, 0, "\x1f\x8b"sv)) return "application/gzip";
  if (looks_like_html(b)) return "text/html";
  return {};
}

std::string_view extension_content_type(std::string_view path) {
  auto dot = path.rfind('.');
  // With no dot at all, as in "docs", the answer is HTML; in "v1.2/app" the text after the dot
  // becomes the extension and also ends in HTML unless a row matches.
  if (dot == std::string_view::npos) return "text/html";
  auto ext = path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row table[] = {
      {"bin", "application/octet-stream"}, {"css", "text/css"},
      {"less", "text/css"},                {"sass", "text/css"},
      {"styl", "text/css"},                {"csv", "text/csv"},
      {"html", "text/html"},               {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},           {"mjs", "text/javascript"},
      {"json", "application/json"},        {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},                {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},            {"txt", "text/plain"},
  };
  for (const auto& row : table)
    if (row.ext == ext) return row.type;
  return "text/html";
}

std::string_view content_type(std::string_view bytes, std::string_view path) {
  // SVG files are text and may begin with "<!--", which sniffing would call HTML, so ".svg" paths
  // go straight to the extension table.
  bool svg = path.size() >= 4 && path.substr(path.size() - 4) == ".svg";
  if (!svg) {
    auto sniffed = sniff_content_type(bytes);
    // A sniffed type wins over the extension: PNG bytes stored as "logo.bin" are still served as
    // image/png.
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return extension_content_type(path);
}

}  // namespace shell
