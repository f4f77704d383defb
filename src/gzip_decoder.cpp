/*
 * Wraps one zlib inflate stream for gzip data: feed pushes each chunk through it, appends the
 * decoded bytes to the caller's string up to a limit, and records whether the stream ended or
 * failed.
 */
#include "src/gzip_decoder.hpp"

#include <algorithm>

GzipDecoder::GzipDecoder() {
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer.
  if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) error_ = "gzip decoder could not start";
}

GzipDecoder::~GzipDecoder() { inflateEnd(&z_); }

bool GzipDecoder::feed(std::string_view in, std::string& out, std::size_t limit) {
  if (!error_.empty()) return false;
  if (ended_ || in.empty()) return true;
  started_ = true;
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z_.avail_in = static_cast<uInt>(in.size());
  // Until the input is used up and the decoder holds nothing back, or out is full.
  while (out.size() < limit) {
    const std::size_t room = std::min<std::size_t>(limit - out.size(), 256 * 1024);
    const std::size_t at = out.size();
    out.resize(at + room);
    z_.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z_.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z_, Z_NO_FLUSH);
    out.resize(at + room - z_.avail_out);
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      error_ = z_.msg ? z_.msg : "invalid gzip data";
      return false;
    }
    // Z_BUF_ERROR means no progress was possible, and spent input with spare output means more
    // input is needed; either way the call ends without error.
    if (rc == Z_BUF_ERROR || (z_.avail_in == 0 && z_.avail_out != 0)) break;
  }
  return true;
}
