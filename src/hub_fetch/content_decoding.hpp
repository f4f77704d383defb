#pragma once
// The codings of one response's content, undone while it is read: its transfer codings (other
// than the chunked framing) in the reverse of the order they were applied, then a gzip content
// coding. Each stage's output feeds the next; the last one's goes to the caller.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/hub_fetch/inflate_decoder.hpp"

class ContentDecoding {
 public:
  using Emit = std::function<void(std::string_view)>;

  // The most bytes a stage before the last may hand on: content that decodes to more than the
  // content limit plus room for a coding's own bytes is no answer.
  static const std::size_t kMaxStageBytes;

  // A transfer coding, as listed (lower case, without parameters); the text that ends the
  // exchange when it is one that cannot be undone here.
  std::optional<std::string> add_transfer_coding(std::string_view coding);
  void add_gzip_content_coding();
  bool empty() const { return stages_.empty(); }

  // Decodes in through every stage; at most room bytes of the result go to emit. False when the
  // data is damaged or a stage outgrows its limit; error() then says how.
  bool feed(std::string_view in, std::size_t room, const Emit& emit);
  // A stage's stream began but did not end.
  bool truncated() const;
  const std::string& error() const { return error_; }

 private:
  bool feed_stage(std::size_t i, std::string_view in);

  std::vector<std::unique_ptr<InflateDecoder>> stages_;  // in the order they are undone
  std::vector<std::size_t> handed_on_;                   // bytes each stage before the last gave the next
  std::string error_;
  std::size_t room_ = 0;
  const Emit* emit_ = nullptr;
};
