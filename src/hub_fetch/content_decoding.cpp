/*
 * Chains inflate stages so that each stage's output feeds the next. feed stores the remaining room
 * and the emit callback, then feed_stage recurses from stage 0, and only the last stage writes to
 * the caller. Stages before the last count what they hand on against kMaxStageBytes.
 */
#include "src/hub_fetch/content_decoding.hpp"

#include <algorithm>

#include "src/hub_fetch/fetch_types.hpp"

const std::size_t ContentDecoding::kMaxStageBytes = FETCH_BODY_LIMIT + FETCH_BODY_LIMIT / 4;

std::optional<std::string> ContentDecoding::add_transfer_coding(std::string_view coding) {
  // Listed in the order they were applied: the last one listed is undone first.
  InflateDecoder::Format format;
  if (coding == "gzip" || coding == "x-gzip")
    format = InflateDecoder::Format::gzip;
  else if (coding == "deflate")
    format = InflateDecoder::Format::zlib;
  else if (coding == "chunked")  // framing, and so only ever the last one applied
    return std::string("transfer coding 'chunked' not applied last");
  else
    return "unsupported transfer coding '" + std::string(coding) + "'";
  // Inserting at the front reverses the listed order, so for "gzip, deflate" deflate is undone
  // first; a gzip content coding pushed to the back stays last.
  stages_.insert(stages_.begin(), std::make_unique<InflateDecoder>(format));
  handed_on_.push_back(0);
  return std::nullopt;
}

void ContentDecoding::add_gzip_content_coding() {
  stages_.push_back(std::make_unique<InflateDecoder>(InflateDecoder::Format::gzip));
  handed_on_.push_back(0);
}

bool ContentDecoding::feed(std::string_view in, std::size_t room, const Emit& emit) {
  if (!error_.empty()) return false;
  room_ = room;
  emit_ = &emit;
  const bool ok = feed_stage(0, in);
  emit_ = nullptr;
  return ok;
}

bool ContentDecoding::feed_stage(std::size_t i, std::string_view in) {
  InflateDecoder& stage = *stages_[i];
  const bool last = i + 1 == stages_.size();
  bool ok = true;
  if (last) {
    ok = stage.feed(in, room_, [this](std::string_view piece) {
      room_ -= piece.size();
      (*emit_)(piece);
      return true;
    });
  } else {
    std::size_t& handed = handed_on_[i];
    // The limit given is one more than the bytes still allowed, so going past the cap is caught by
    // the count in the callback.
    ok = stage.feed(in, kMaxStageBytes - handed + 1, [&](std::string_view piece) {
      handed += piece.size();
      if (handed > kMaxStageBytes) {
        error_ = "decoded content longer than " + std::to_string(kMaxStageBytes) + " bytes";
        return false;
      }
      // Once the result is full, nothing more is decoded.
      return feed_stage(i + 1, piece) && room_ > 0;
    });
  }
  // A stage's own error is taken only when no overflow or later error was recorded first.
  if (!ok && error_.empty()) error_ = stage.error();
  return ok && error_.empty();
}

bool ContentDecoding::truncated() const {
  return std::any_of(stages_.begin(), stages_.end(), [](const auto& s) { return s->truncated(); });
}
