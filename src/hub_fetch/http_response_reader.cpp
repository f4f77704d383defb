/*
 * Turns the bytes a connection delivers into a parsed head and framed content. While the phase is
 * head, feed hands bytes to feed_head, which gathers lines in line_ across calls and passes each
 * to ResponseHead. It returns right after the final head's blank line, so content begins with the
 * next feed call; the returned count tells the caller how many bytes were used. start_content then
 * picks the framing, and feed_content emits content by length, until the close, or through the
 * chunked state machine. end_of_stream decides whether a close ends the response or fails it.
 */
#include "src/hub_fetch/http_response_reader.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "src/hub_fetch/fetch_failure.hpp"

namespace {

const char* find_lf(std::string_view in, std::size_t from) {
  // memchr looks for the LF from position from onward and gives null when there is none.
  return static_cast<const char*>(std::memchr(in.data() + from, '\n', in.size() - from));
}

}  // namespace

std::size_t HttpResponseReader::feed(std::string_view in, const ContentFn& emit) {
  if (phase_ == Phase::head) {
    const std::size_t used = feed_head(in);
    // Head bytes count toward kMaxResponseBytes as well.
    read_ += used;
    return used;
  }
  // A done or failed reader uses nothing.
  if (phase_ != Phase::content) return 0;
  if (read_ >= kMaxResponseBytes) {
    fail("response longer than " + std::to_string(kMaxResponseBytes) + " bytes", false);
    return 0;
  }
  // The cut keeps read_ at or below the limit. Only a later feed with content still expected
  // fails, so a length-framed response that ends exactly at the limit passes.
  const std::size_t used = feed_content(in.substr(0, kMaxResponseBytes - read_), emit);
  read_ += used;
  return used;
}

std::size_t HttpResponseReader::feed_content(std::string_view in, const ContentFn& emit) {
  switch (framing_) {
    case Framing::length: {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, in.size()));
      if (n) emit(in.substr(0, n));
      left_ -= n;
      if (left_ == 0) phase_ = Phase::done;
      return n;
    }
    case Framing::close:
      if (!in.empty()) emit(in);
      return in.size();
    case Framing::chunked:
      return feed_chunked(in, emit);
    case Framing::none:
      break;
  }
  phase_ = Phase::done;
  return 0;
}

void HttpResponseReader::end_of_stream() {
  if (phase_ == Phase::head) {
    // Nothing of a final head, not even its status line: the server answered nothing.
    fail(failure_text(FailureKind::network_error, lines_in_head_ == 0
                                                      ? "Empty reply from server"
                                                      : "connection closed before the end of the response head"),
         true);
    return;
  }
  // A failed or done reader ignores the close.
  if (phase_ != Phase::content) return;
  // A close with length bytes still owed fails. A chunked content fails unless only the final LF
  // was missing, so a close right after the last CR is still taken as the end.
  if (framing_ == Framing::length)
    fail("transfer closed with " + std::to_string(left_) + " bytes remaining to read", false);
  else if (framing_ == Framing::chunked && chunk_ != Chunk::last_lf)
    fail("transfer closed with outstanding read data remaining", false);
  else
    phase_ = Phase::done;
}

std::optional<std::uint64_t> HttpResponseReader::announced_length() const {
  if (framing_ != Framing::length) return std::nullopt;
  return length_;
}

void HttpResponseReader::fail(std::string text, bool in_head) {
  phase_ = Phase::failed;
  failure_ = std::move(text);
  failed_in_head_ = in_head;
}

std::size_t HttpResponseReader::feed_head(std::string_view in) {
  constexpr std::size_t kMaxLine = ResponseHead::kMaxLine;
  std::size_t pos = 0;
  while (pos < in.size()) {
    const char* lf = find_lf(in, pos);
    const std::size_t take = lf ? static_cast<std::size_t>(lf - in.data()) - pos : in.size() - pos;
    // Enough of a line to tell that it is too long: its longest content, and a CR.
    const std::size_t room = kMaxLine + 2 - line_.size();
    // Appending at most room bytes keeps line_ at kMaxLine + 2 bytes or fewer. A 102400-byte line
    // with its CR fits, one more byte fails the content test, and bytes past room are caught by
    // take > room.
    line_.append(in.data() + pos, std::min(take, room));
    // The check runs on every call while the first line grows, so "HTTX" fails at its fourth byte,
    // before any LF.
    if (lines_in_head_ == 0) {
      // A head that does not begin like a status line is no HTTP answer at all; a short first
      // line is judged with its line break.
      std::string start = line_.substr(0, 5);
      // "HTT\n" is compared with "HTTP" and fails; an empty first line, or one holding a lone CR,
      // fails the same way.
      if (start.size() < 5 && lf) start += '\n';
      if (!may_begin_status_line(start)) {
        fail(failure_text(FailureKind::bad_status, "Received HTTP/0.9 when not allowed"), true);
        return pos;
      }
    }
    const std::size_t content = line_.size() - (!line_.empty() && line_.back() == '\r' ? 1 : 0);
    if (take > room || content > kMaxLine) {
      fail(failure_text(FailureKind::network_error, "header field longer than " + std::to_string(kMaxLine) + " bytes"),
           true);
      return pos;
    }
    // Without an LF, the whole input is kept in line_ and counted as used.
    if (!lf) return in.size();
    pos += take + 1;
    if (!head_line()) return pos;
    if (head_.complete()) {
      start_content();
      return pos;
    }
  }
  return pos;
}

bool HttpResponseReader::head_line() {
  head_bytes_ += line_.size() + 1;
  ++lines_in_head_;
  // Every trailing CR is removed below, so "200 OK\r\r" is read like "200 OK".
  std::string_view line = line_;
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (auto failure = head_.add_line(line)) {
    fail(std::move(*failure), true);
    return false;
  }
  // The total counts each line with its LF, across interim heads too. It is checked after
  // add_line, so that line's own refusal comes first.
  if (head_bytes_ > kMaxHeadBytes) {
    fail(failure_text(FailureKind::network_error, "Too large response headers: " + std::to_string(head_bytes_) +
                                                      " > " + std::to_string(kMaxHeadBytes)),
         true);
    return false;
  }
  // The blank line of an interim head: the next line begins a new head.
  if (line.empty() && !head_.complete()) lines_in_head_ = 0;
  line_.clear();
  return true;
}

void HttpResponseReader::start_content() {
  const int status = head_.status();
  // The order decides the framing. When head_request_ is set, or the status is 204 or 304, there
  // is no content whatever the fields say; 101 runs to the close, and a transfer coding outranks a
  // length.
  if (head_request_ || status == 204 || status == 304) {
    framing_ = Framing::none;
  } else if (status == 101) {
    framing_ = Framing::close;  // what follows belongs to another protocol
  } else if (head_.transfer_coded()) {
    // A length beside a transfer coding says nothing. Chunked frames the content only as the
    // last coding applied; otherwise the content runs to the close.
    codings_ = head_.transfer_codings();
    // "gzip, chunked" gives chunked framing with codings_ holding gzip; "chunked, gzip" runs to
    // the close with both codings kept.
    const bool chunked = !codings_.empty() && codings_.back() == "chunked";
    if (chunked) codings_.pop_back();
    framing_ = chunked ? Framing::chunked : Framing::close;
  } else if (auto length = head_.content_length()) {
    framing_ = Framing::length;
    length_ = left_ = *length;
  } else {
    framing_ = Framing::close;
  }
  // A length of 0 ends the content at once.
  phase_ = framing_ == Framing::none || (framing_ == Framing::length && left_ == 0) ? Phase::done : Phase::content;
}

std::size_t HttpResponseReader::feed_chunked(std::string_view in, const ContentFn& emit) {
  std::size_t i = 0;
  // "5\r\nhello\r\n0\r\n\r\n" passes through size, size_line, data, data_end, size, size_line,
  // trailer, trailer_end, last_lf and then done; data and size lines move in runs, the other
  // states byte by byte.
  while (i < in.size() && phase_ == Phase::content) {
    const char c = in[i];
    switch (chunk_) {
      case Chunk::size:
        if (std::isxdigit(static_cast<unsigned char>(c))) {
          // At most 16 hex digits are taken; the 17th fails before chunk_size judges the value.
          if (hex_.size() == 16) {
            fail("Too long hexadecimal number in chunked-encoding", false);
            return i;
          }
          hex_ += c;
          ++i;
        } else if (chunk_size()) {
          chunk_ = Chunk::size_line;  // this byte, and anything up to the LF, is passed over
        } else {
          // chunk_size has failed and recorded why.
          return i;
        }
        break;
      case Chunk::size_line:
        if (const char* lf = find_lf(in, i)) {
          i = static_cast<std::size_t>(lf - in.data()) + 1;
          // A zero size starts the trailer section.
          chunk_ = left_ ? Chunk::data : Chunk::trailer;
        } else {
          i = in.size();
        }
        break;
      case Chunk::data: {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, in.size() - i));
        emit(in.substr(i, n));
        i += n;
        left_ -= n;
        if (left_ == 0) chunk_ = Chunk::data_end;
        break;
      }
      case Chunk::data_end:
        // Any number of CRs and then one LF end the data; any other byte fails.
        if (c == '\n') {
          chunk_ = Chunk::size;
          hex_.clear();
        } else if (c != '\r') {
          fail("Malformed encoding found in chunked-encoding", false);
          return i;
        }
        ++i;
        break;
      case Chunk::trailer:
        // A CR or a bare LF ends a trailer line. At a blank line the byte is left unread for
        // trailer_end.
        if (c == '\r' || c == '\n') {
          if (trailer_.empty()) {  // the blank line that ends the content
            chunk_ = Chunk::trailer_end;
            break;
          }
          if (!trailer_line()) return i;
          trailer_.clear();
          chunk_ = Chunk::trailer_lf;
          // After a CR, trailer_lf requires the LF; a bare LF is left for trailer_lf to take.
          if (c == '\r') ++i;
          break;
        }
        if (trailer_.size() == kMaxTrailerLine) {
          fail("Out of memory in chunked-encoding", false);
          return i;
        }
        trailer_ += c;
        ++i;
        break;
      case Chunk::trailer_lf:
        if (c != '\n') {
          fail("Malformed encoding found in chunked-encoding", false);
          return i;
        }
        chunk_ = Chunk::trailer_end;
        ++i;
        break;
      case Chunk::trailer_end:
        // A byte that is neither CR nor LF starts another trailer line and is left unread for the
        // trailer state.
        if (c != '\r' && c != '\n') {
          chunk_ = Chunk::trailer;  // another trailer line
          break;
        }
        if (c == '\r') ++i;
        chunk_ = Chunk::last_lf;
        break;
      case Chunk::last_lf:
        if (c != '\n') {
          fail("Malformed encoding found in chunked-encoding", false);
          return i;
        }
        ++i;
        phase_ = Phase::done;
        break;
    }
  }
  return i;
}

bool HttpResponseReader::chunk_size() {
  std::uint64_t n = 0;
  bool too_large = false;
  for (char c : hex_) {
    // (c | 0x20) lowers A to F, so "1A" and "1a" both give 26.
    const unsigned d = static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    // The same cap as a content length applies: "7fffffffffffffff" is the largest size accepted.
    if (n > (static_cast<std::uint64_t>(INT64_MAX) - d) / 16) too_large = true;
    n = n * 16 + d;
  }
  // An empty hex_ means the size line began without a digit.
  if (hex_.empty() || too_large) {
    fail("Illegal or missing hexadecimal sequence in chunked-encoding", false);
    return false;
  }
  left_ = n;
  return true;
}

bool HttpResponseReader::trailer_line() {
  // Trailers are passed over, but each must still be a field (or continue one).
  const bool folded = trailer_.front() == ' ' || trailer_.front() == '\t';
  if (trailer_.find('\0') != std::string::npos || (!folded && trailer_.find(':') == std::string::npos)) {
    fail("Failed reading the chunked-encoded stream", false);
    return false;
  }
  return true;
}
