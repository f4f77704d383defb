#pragma once
// Decodes a gzip-coded response content while it is read.
#include <zlib.h>

#include <string>
#include <string_view>

class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Appends what in decodes to out, stopping once out holds limit bytes. False when the data
  // is damaged; error() then says how. Bytes after the end of the gzip stream are ignored.
  bool feed(std::string_view in, std::string& out, std::size_t limit);
  // The stream was cut before its end.
  bool truncated() const { return started_ && !ended_; }
  const std::string& error() const { return error_; }

 private:
  z_stream z_{};
  bool started_ = false, ended_ = false;
  std::string error_;
};
