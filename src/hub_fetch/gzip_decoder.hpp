#pragma once
// Decodes a gzip-coded response content while it is read.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Hands what in decodes to emit in pieces of at most 256 KiB, stopping after limit bytes.
  // False when the data is damaged; error() then says how. Bytes after the end of the gzip
  // stream are ignored.
  bool feed(std::string_view in, std::size_t limit, const std::function<void(std::string_view)>& emit);
  // The stream was cut before its end.
  bool truncated() const { return started_ && !ended_; }
  const std::string& error() const { return error_; }

 private:
  struct Stream;  // zlib's state, kept out of this header

  std::unique_ptr<Stream> z_;
  bool started_ = false, ended_ = false;
  std::string error_;
  std::string piece_;
};
