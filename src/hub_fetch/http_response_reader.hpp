#pragma once
// Reads one HTTP/1.1 response from the bytes of a connection as they arrive: the heads (interim
// ones skipped), then the content by its framing. Does no I/O of its own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/hub_fetch/fetch_headers.hpp"

class HttpResponseReader {
 public:
  enum class Phase { head, content, done, failed };
  using ContentFn = std::function<void(std::string_view)>;

  // The most bytes of all heads of one response, interim ones included, line breaks counted.
  static constexpr std::size_t kMaxHeadBytes = 300 * 1024;
  // The longest trailer line of a chunked content.
  static constexpr std::size_t kMaxTrailerLine = 4093;
  // The most bytes of one response, heads and framing included: the content limit, room for
  // framing and coding, and the heads. A response that goes on past it fails, so that a server
  // that sends without end cannot hold a call.
  static constexpr std::size_t kMaxResponseBytes = FETCH_BODY_LIMIT + FETCH_BODY_LIMIT / 4 + kMaxHeadBytes;

  // A response to HEAD has no content, whatever its head says.
  explicit HttpResponseReader(bool head_request) : head_request_(head_request) {}

  // Takes bytes in order and returns how many it used: it stops right after the final head, so
  // that the head can be looked at before any content, and at the end of the response or a
  // failure. The content, with its framing taken off, goes to emit in pieces.
  std::size_t feed(std::string_view in, const ContentFn& emit);
  // The connection ended cleanly: where the response stands decides whether that ends it.
  void end_of_stream();

  Phase phase() const { return phase_; }
  const ResponseHead& head() const { return head_; }
  // The content's length when the head announced one it keeps to.
  std::optional<std::uint64_t> announced_length() const;
  // The transfer codings still on the content once its framing is off, in the order they were
  // applied; empty when it has none.
  const std::vector<std::string>& transfer_codings() const { return codings_; }
  // After a failure: its text, and whether it concerns the head (the exchange then puts the
  // request's address in front of it) or the content (the text stands alone).
  const std::string& failure() const { return failure_; }
  bool failed_in_head() const { return failed_in_head_; }

 private:
  enum class Framing { none, length, chunked, close };
  enum class Chunk { size, size_line, data, data_end, trailer, trailer_lf, trailer_end, last_lf };

  std::size_t feed_head(std::string_view in);
  std::size_t feed_content(std::string_view in, const ContentFn& emit);
  bool head_line();
  void start_content();
  std::size_t feed_chunked(std::string_view in, const ContentFn& emit);
  bool chunk_size();
  bool trailer_line();
  void fail(std::string text, bool in_head);

  bool head_request_;
  Phase phase_ = Phase::head;
  ResponseHead head_;
  std::string failure_;
  bool failed_in_head_ = false;

  // Head: the line being read (without its LF), the lines complete in this head, and the bytes
  // of all heads so far.
  std::string line_;
  std::size_t lines_in_head_ = 0;
  std::size_t head_bytes_ = 0;

  Framing framing_ = Framing::none;
  std::vector<std::string> codings_;
  std::size_t read_ = 0;      // bytes of this response taken so far
  std::uint64_t length_ = 0;  // as announced
  std::uint64_t left_ = 0;    // content bytes still to come (length), or of the current chunk

  Chunk chunk_ = Chunk::size;
  std::string hex_;
  std::string trailer_;
};
