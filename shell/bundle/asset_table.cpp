/*
 * Reads the compiled bundle. find sends a key to its one possible slot through the perfect hash
 * and confirms the stored key, and get inflates that entry's brotli stream. listing and
 * script_hashes expose the raw table.
 */
#include "shell/bundle/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace shell {
namespace {

// Decompresses one brotli stream; nothing when it does not decode.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> st(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!st) return std::nullopt;
  // Input and output both move in steps of 4 KiB.
  constexpr std::size_t kStep = 4096;
  std::string out;
  out.reserve(size);
  std::size_t pos = 0;
  while (true) {
    // Input goes in at most kStep bytes per round; output grows by kStep each round and is trimmed
    // back to what the decoder actually wrote.
    std::size_t chunk = std::min(kStep, size - pos);
    std::size_t avail_in = chunk;
    const std::uint8_t* next_in = data + pos;
    std::size_t old = out.size();
    out.resize(old + kStep);
    std::size_t avail_out = kStep;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + old);
    auto r = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out,
                                           nullptr);
    out.resize(old + kStep - avail_out);
    pos += chunk - avail_in;
    // Success counts only when every input byte was consumed; bytes left after the stream end make
    // the result nothing.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return pos == size ? std::optional(out) : std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // A request for more input after all of it was given means the stream is cut short, which
    // falls to the failure below.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && pos < size) continue;
    return std::nullopt;  // corrupt, or the stream ends early
  }
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (d_->nentries == 0) return nullptr;
  auto h = phf::hash(key, d_->seed);
  const AssetEntry& e = d_->entries[phf::slot(h, d_->disps, d_->ndisps, d_->nentries)];
  // The hash sends every key, present or not, to some slot, so the stored key must be compared to
  // tell a hit from a miss.
  return e.key == key ? &e : nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  return brotli_decompress(e->data, e->size);
}

std::vector<std::pair<std::string_view, std::string_view>> AssetTable::listing() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (std::size_t i = 0; i < d_->nentries; ++i) {
    const AssetEntry& e = d_->entries[i];
    out.emplace_back(e.key, std::string_view(reinterpret_cast<const char*>(e.data), e.size));
  }
  return out;
}

std::vector<std::string_view> AssetTable::script_hashes(std::string_view) const {
  return {d_->script_hashes, d_->script_hashes + d_->nscript_hashes};
}

}  // namespace shell
