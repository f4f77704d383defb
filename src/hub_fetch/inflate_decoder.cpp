/*
 * Decodes gzip- or zlib-wrapped content piece by piece as it arrives, using zlib. The constructor
 * picks the wrapper; feed runs inflate into a reused buffer and passes each output piece to emit;
 * the destructor releases zlib's state. Once the stream has ended, any further input is an error.
 * truncated() reports a stream that began but never ended.
 */
#include "src/hub_fetch/inflate_decoder.hpp"

#include <zlib.h>

#include <algorithm>

struct InflateDecoder::Stream : z_stream {};

namespace {

constexpr const char* kAfterEnd = "data after the end of the compressed stream";

}  // namespace

InflateDecoder::InflateDecoder(Format format) : z_(std::make_unique<Stream>()) {
  // 16 + MAX_WBITS makes zlib expect a gzip wrapper; MAX_WBITS alone expects a zlib one.
  if (inflateInit2(z_.get(), format == Format::gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK)
    error_ = "decoder could not start";
}

InflateDecoder::~InflateDecoder() { inflateEnd(z_.get()); }

bool InflateDecoder::feed(std::string_view in, std::size_t limit, const Emit& emit) {
  if (!error_.empty()) return false;
  if (in.empty()) return true;
  // A stream says where it ends: what comes after is no part of it.
  if (ended_) {
    error_ = kAfterEnd;
    return false;
  }
  started_ = true;
  z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z_->avail_in = static_cast<uInt>(in.size());
  constexpr std::size_t kPiece = 256 * 1024;
  piece_.resize(kPiece);
  // Until the input is used up and the decoder holds nothing back, or the limit is reached.
  while (limit > 0) {
    // Output room is capped by what remains of limit, so the decoded total never exceeds it.
    const std::size_t room = std::min(limit, kPiece);
    z_->next_out = reinterpret_cast<Bytef*>(piece_.data());
    z_->avail_out = static_cast<uInt>(room);
    const int rc = inflate(z_.get(), Z_NO_FLUSH);
    const std::size_t produced = room - z_->avail_out;
    limit -= produced;
    // Returning true when emit refuses leaves the unread input behind; the next feed starts
    // afresh.
    if (produced && !emit(std::string_view(piece_.data(), produced))) return true;
    if (rc == Z_STREAM_END) {
      ended_ = true;
      if (z_->avail_in != 0) {
        error_ = kAfterEnd;
        return false;
      }
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      error_ = z_->msg ? z_->msg : "invalid compressed data";
      return false;
    }
    // Z_BUF_ERROR means no progress was possible. Spare output room with no input left means the
    // decoder holds nothing back.
    if (rc == Z_BUF_ERROR || (z_->avail_in == 0 && z_->avail_out != 0)) break;
  }
  return true;
}
