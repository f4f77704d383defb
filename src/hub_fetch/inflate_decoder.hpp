#pragma once
// Decodes one gzip- or deflate-coded stream while it is read.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class InflateDecoder {
 public:
  enum class Format { gzip, zlib };  // zlib: the "deflate" coding of HTTP
  // Takes a decoded piece; false stops the decoding for now (what it has not taken is dropped).
  using Emit = std::function<bool(std::string_view)>;

  explicit InflateDecoder(Format format);
  ~InflateDecoder();
  InflateDecoder(const InflateDecoder&) = delete;
  InflateDecoder& operator=(const InflateDecoder&) = delete;

  // Hands what in decodes to emit in pieces of at most 256 KiB, stopping after limit bytes.
  // False when the data is damaged, or goes on after the end of its stream; error() then says
  // how.
  bool feed(std::string_view in, std::size_t limit, const Emit& emit);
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
