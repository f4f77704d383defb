/*
 * Keeps one zlib inflate stream across calls, so a gzip content can be decoded piece by piece.
 * feed reuses one output buffer and hands each filled part to emit, while the error and end flags
 * stay set across calls.
 */
#include "src/hub_fetch/gzip_decoder.hpp"

#include <zlib.h>

#include <algorithm>

struct GzipDecoder::Stream : z_stream {};

GzipDecoder::GzipDecoder() : z_(std::make_unique<Stream>()) {
  // 16 + MAX_WBITS makes zlib expect the gzip wrapper; if setup fails, error_ is set and every
  // feed returns false.
  if (inflateInit2(z_.get(), 16 + MAX_WBITS) != Z_OK) error_ = "gzip decoder could not start";
}

GzipDecoder::~GzipDecoder() { inflateEnd(z_.get()); }

bool GzipDecoder::feed(std::string_view in, std::size_t limit, const std::function<void(std::string_view)>& emit) {
  if (!error_.empty()) return false;
  if (ended_ || in.empty()) return true;
  started_ = true;
  z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z_->avail_in = static_cast<uInt>(in.size());
  constexpr std::size_t kPiece = 256 * 1024;
  piece_.resize(kPiece);
  // Until the input is used up and the decoder holds nothing back, or the limit is reached.
  while (limit > 0) {
    const std::size_t room = std::min(limit, kPiece);
    z_->next_out = reinterpret_cast<Bytef*>(piece_.data());
    z_->avail_out = static_cast<uInt>(room);
    const int rc = inflate(z_.get(), Z_NO_FLUSH);
    const std::size_t produced = room - z_->avail_out;
    if (produced) emit(std::string_view(piece_.data(), produced));
    limit -= produced;
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      error_ = z_->msg ? z_->msg : "invalid gzip data";
      return false;
    }
    // A full output buffer means inflate may hold more, so the loop goes on. Input still left when
    // the limit runs out is not kept for a later call.
    if (rc == Z_BUF_ERROR || (z_->avail_in == 0 && z_->avail_out != 0)) break;
  }
  return true;
}
