#pragma once
// The answer text of a successful wk_fetch: {"status":…,"headers":{…},"body":"<Base64>"}.
#include <string>
#include <string_view>
#include <utility>

#include "src/hub_fetch/fetch_types.hpp"

// Takes the result, so its content can be released as soon as its Base64 text is written.
std::string fetch_result_json(FetchResult result);

// The same text up to the body's Base64: {"status":…,"headers":{…},"body":"
std::string fetch_result_json_head(std::uint16_t status, const HeaderList& headers, std::size_t body_size = 0);

// Writes the answer text of a result whose content arrives in pieces: the Base64 of each piece
// as far as it forms whole groups, the rest held for the next.
class FetchResultJsonWriter {
 public:
  FetchResultJsonWriter(std::uint16_t status, const HeaderList& headers)
      : text_(fetch_result_json_head(status, headers)), head_size_(text_.size()) {}
  // The length of the head, the text up to the body's Base64; all after it is Base64 and the
  // closing.
  std::size_t head_size() const { return head_size_; }
  void content(std::string_view bytes);
  // The text so far, handed over; the writer goes on where it left off.
  std::string take() { return std::exchange(text_, {}); }
  std::size_t size() const { return text_.size(); }
  void reserve(std::size_t n) { text_.reserve(n); }
  // The rest of the text: the last group and the closing.
  std::string finish();

 private:
  std::string text_;
  std::size_t head_size_ = 0;
  char held_[2] = {};
  std::size_t held_size_ = 0;
};
