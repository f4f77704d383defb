// The response reader on its own: hostile heads and framings, fed whole, byte by byte and cut
// at every place, must all end the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/hub_fetch/http_response_reader.hpp"

namespace {

using namespace std::string_literals;

// The default fill 'l' is what the long header values and lines are made of.
std::string repeat(std::size_t n, char c = 'l') { return std::string(n, c); }

// Only a status line. Each case appends its own fields and the blank line that ends the head.
const std::string kOk = "HTTP/1.1 200 OK\r\n";
// A complete head announcing chunked framing. The chunk cases append only the chunk bytes.
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// How the bytes ended: "<status> '<content>'" once done, "head: …" or "content: …" for a
// failure, "waiting" when the response needs more bytes. The head is looked at as soon as the
// reader stops after it, before any content.
std::string read(std::string_view bytes, const std::vector<std::size_t>& cuts, bool head_request, bool close) {
  // head_request tells the reader that no content follows, whatever the head announces, as for a
  // HEAD request.
  HttpResponseReader reader(head_request);
  std::string content, seen_head;
  // If content arrives before the head has been seen, seen_head is set to a marker text, so a
  // wrong order shows up in the outcome string.
  const auto emit = [&](std::string_view piece) {
    if (seen_head.empty()) seen_head = "content before its head";
    content += piece;
  };
  std::size_t at = 0, cut = 0;
  while (at < bytes.size()) {
    // cuts is used in a cycle. Empty means one piece; {1} means byte by byte; {2, 3, 5, 7} gives
    // pieces of 2, 3, 5, 7, 2, ... bytes; {i, size} cuts once at i and then takes the rest in one
    // piece.
    const std::size_t size = cuts.empty() ? bytes.size() : cuts[cut++ % cuts.size()];
    std::string_view piece = bytes.substr(at, size);
    at += piece.size();
    // feed may take less than it is given, since it stops right after the final head. The rest of
    // the same piece is fed again until it is used up or the reader ends.
    while (!piece.empty()) {
      const bool in_head = reader.phase() == HttpResponseReader::Phase::head;
      piece.remove_prefix(reader.feed(piece, emit));
      // The status is recorded on the first step out of the head phase. At that point no content
      // has been fed yet.
      if (in_head && reader.phase() != HttpResponseReader::Phase::head && seen_head.empty())
        seen_head = std::to_string(reader.head().status());
      // Once the reader is done or failed, no further bytes are fed. This is why bytes after the
      // last chunk or past a Content-Length never show up in the content.
      if (reader.phase() == HttpResponseReader::Phase::done || reader.phase() == HttpResponseReader::Phase::failed)
        break;
    }
    if (reader.phase() == HttpResponseReader::Phase::done || reader.phase() == HttpResponseReader::Phase::failed)
      break;
  }
  // close stands for the server closing the connection. end_of_stream settles content that runs to
  // the close, or turns a short response into a failure.
  if (close) reader.end_of_stream();
  switch (reader.phase()) {
    case HttpResponseReader::Phase::done:
      return seen_head + " '" + content + "'";
    case HttpResponseReader::Phase::failed:
      // The prefix tells whether the reader failed while reading the head or while reading the
      // content.
      return (reader.failed_in_head() ? "head: " : "content: ") + reader.failure();
    default:
      // Neither done nor failed: the reader is still waiting for bytes.
      return "waiting";
  }
}

struct Case {
  const char* what;
  std::string bytes;
  std::string outcome;
  bool close = true;  // the server closes after the bytes
  // true makes the reader expect no content, as for a HEAD request.
  bool head_request = false;
};

// Each row holds a name, the bytes, and the one outcome every way of cutting them must give. Two
// optional fields follow: whether the server closes (default true) and whether the request was
// HEAD (default false).
const Case kCases[] = {
    // heads and their line ends
    {"a plain answer", kOk + "Content-Length: 2\r\n\r\nok", "200 'ok'"},
    {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\nx-a: 1\n\nok", "200 'ok'"},
    {"CR CR LF line ends", "HTTP/1.1 200 OK\r\r\nContent-Length: 2\r\r\n\r\r\nok", "200 'ok'"},
    {"mixed line ends", "HTTP/1.1 200 OK\r\nContent-Length: 2\nx-a: 1\r\n\nok", "200 'ok'"},
    {"a bare CR stays inside its line", "HTTP/1.1 200 OK\rContent-Length: 2\r\n\r\nok", "200 'ok'"},
    {"a header line of exactly 102,400 bytes", kOk + "x-l: " + repeat(102'395) + "\r\nContent-Length: 2\r\n\r\nok", "200 'ok'"},
    {"a header line of 102,400 bytes with a bare LF", kOk + "x-l: " + repeat(102'395) + "\nContent-Length: 2\n\nok", "200 'ok'"},
    {"a header line of 102,401 bytes", kOk + "x-l: " + repeat(102'396) + "\r\nContent-Length: 2\r\n\r\nok",
     "head: Network Error: header field longer than 102400 bytes"},
    {"a header line that never ends", kOk + "x-l: " + repeat(300'000), "head: Network Error: header field longer than 102400 bytes"},
    {"a status line of 102,401 bytes", "HTTP/1.1 200 " + repeat(102'388) + "\r\n\r\n",
     "head: Network Error: header field longer than 102400 bytes"},
    {"a head of more than 300 KiB", kOk + "a: " + repeat(100'000) + "\r\nb: " + repeat(100'000) + "\r\nc: " + repeat(100'000) +
                                        "\r\nd: " + repeat(100'000) + "\r\n\r\n",
     "head: Network Error: Too large response headers: 400037 > 307200"},
    {"interim heads count towards the head", [] {
       // The head is built in a lambda because it is too long to write out.
       std::string s;
       // 12,300 copies of the 25-byte interim head make 307,500 bytes. That is already past the
       // 307,200 limit the expected failure names, so interim heads count towards the head limit
       // too.
       for (int i = 0; i < 12'300; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
       // The final head carries no fields.
       return s + kOk + "\r\n";
     }(),
     "head: Network Error: Too large response headers: 307223 > 307200"},
    {"100 fields", kOk + [] { std::string s; for (int i = 0; i < 99; ++i) s += "x-" + std::to_string(i) + ": v\r\n"; return s; }() +
                     "Content-Length: 2\r\n\r\nok", "200 'ok'"},
    {"101 fields", kOk + [] { std::string s; for (int i = 0; i < 100; ++i) s += "x-" + std::to_string(i) + ": v\r\n"; return s; }() +
                     "Content-Length: 2\r\n\r\nok", "head: Bad Header: more than 100 header fields in response"},
    {"interim heads are passed over", "HTTP/1.1 100 Continue\r\nx-i: 1\r\n\r\nHTTP/1.1 103 Hints\r\n\r\n" + kOk + "Content-Length: 2\r\n\r\nok", "200 'ok'"},
    {"an interim head's length says nothing", "HTTP/1.1 100 Continue\r\nContent-Length: abc\r\n\r\n" + kOk + "Content-Length: 2\r\n\r\nok", "200 'ok'"},
    {"an interim head, then a close", "HTTP/1.1 100 Continue\r\n\r\n", "head: Network Error: Empty reply from server"},
    {"a close without a byte", "", "head: Network Error: Empty reply from server"},
    {"a close inside the status line", "HTTP/1.1 20", "head: Network Error: Empty reply from server"},
    {"a close after the status line", kOk, "head: Network Error: connection closed before the end of the response head"},
    {"a close inside a field", kOk + "content-le", "head: Network Error: connection closed before the end of the response head"},
    {"a head that never ends", kOk + "x-a: 1\r\n", "waiting", false},
    {"no HTTP at all", "hello\r\n\r\n", "head: Bad Status: Received HTTP/0.9 when not allowed"},
    {"no HTTP, told by its first bytes", "<html>" + repeat(200'000), "head: Bad Status: Received HTTP/0.9 when not allowed"},
    {"an empty first line", "\r\n" + kOk + "\r\n", "head: Bad Status: Received HTTP/0.9 when not allowed"},
    {"a version of another kind after an interim head", "HTTP/1.1 100 Continue\r\n\r\nhello\r\n\r\n", "head: Bad Status: Received HTTP/0.9 when not allowed"},
    {"HTTP/1.2", "HTTP/1.2 200 OK\r\n\r\n", "head: Bad Status: Unsupported HTTP version (1.2) in response"},
    {"HTTP/3", "HTTP/3 200 OK\r\n\r\n", "head: Bad Status: Unsupported HTTP version (3.0) in response"},
    {"no status code", "HTTP/1.1 OK fine\r\n\r\n", "head: Bad Status: Unsupported HTTP version in response"},
    {"a status of four digits", "HTTP/1.1 2000 OK\r\n\r\n", "head: Bad Status: Unsupported response code in HTTP response"},
    {"a status below 100", "HTTP/1.1 099 Low\r\n\r\n", "head: Bad Status: Unsupported response code in HTTP response"},
    {"HTTP/2", "HTTP/2 200\r\n\r\n", "head: Bad Status: invalid status line 'HTTP/2 200'"},
    {"a version in lower case", "http/1.1 200 OK\r\n\r\n", "head: Bad Status: invalid status line 'http/1.1 200 OK'"},
    {"a NUL in the status line", "HTTP/1.1 200 O\0K\r\n\r\n"s, "head: Bad Status: Nul byte in header"},
    {"a NUL in a field", kOk + "x-a: a\0b\r\n\r\n"s, "head: Bad Header: Nul byte in header"},
    {"a line without colon", kOk + "no colon\r\n\r\n", "head: Bad Header: Header without colon"},
    {"a folded line", kOk + "x-a: 1\r\n  folded\r\n\r\n", "head: Bad Header: invalid response header '  folded'"},
    {"a line that begins with a CR", kOk + "\rjunk\r\n\r\n", "head: Bad Header: invalid response header '\rjunk'"},
    {"a field name with a blank", kOk + "bad name: 1\r\n\r\n", "head: Bad Header: invalid response header 'bad name: 1'"},
    // what frames the content
    {"HEAD: no content, whatever follows", kOk + "Content-Length: 5\r\n\r\nhello", "200 ''", true, true},
    {"HEAD: a length that is no number still fails", kOk + "Content-Length: abc\r\n\r\n",
     "head: Bad Header: Invalid Content-Length: value", true, true},
    {"204: no content", "HTTP/1.1 204 No\r\nContent-Length: 5\r\n\r\nhello", "204 ''"},
    {"304: no content, even chunked", "HTTP/1.1 304 No\r\nTransfer-Encoding: chunked\r\n\r\n", "304 ''"},
    {"204: its length is not read", "HTTP/1.1 204 No\r\nContent-Length: abc\r\n\r\n", "204 ''"},
    {"101: the rest of the connection", "HTTP/1.1 101 Switching\r\nContent-Length: 2\r\n\r\nokMORE", "101 'okMORE'"},
    {"a length shorter than what comes", kOk + "Content-Length: 2\r\n\r\nokEXTRA", "200 'ok'"},
    {"a length longer than what comes, then a close", kOk + "Content-Length: 10\r\n\r\nok", "content: transfer closed with 8 bytes remaining to read"},
    {"a length longer than what comes, no close yet", kOk + "Content-Length: 10\r\n\r\nok", "waiting", false},
    {"a length of 0", kOk + "Content-Length: 0\r\n\r\nignored", "200 ''", false},
    {"a length that is no number", kOk + "Content-Length: abc\r\n\r\nok", "head: Bad Header: Invalid Content-Length: value"},
    {"a negative length", kOk + "Content-Length: -1\r\n\r\nok", "head: Bad Header: Invalid Content-Length: value"},
    {"an empty length", kOk + "Content-Length:\r\n\r\nok", "head: Bad Header: Invalid Content-Length: value"},
    {"a length with a sign and a tail, read as always", kOk + "Content-Length: +2xyz\r\n\r\nokX", "200 'ok'"},
    {"two lengths that differ", kOk + "Content-Length: 2\r\nContent-Length: 5\r\n\r\nokabc",
     "head: Bad Header: conflicting content-length values '2' and '5'"},
    {"one length twice", kOk + "Content-Length: 2\r\ncontent-length: 2, 2\r\n\r\nokX", "200 'ok'"},
    {"a length past the 63-bit numbers: up to the close", kOk + "Content-Length: 99999999999999999999\r\n\r\nabc", "200 'abc'"},
    {"no length: up to the close", kOk + "\r\nall of it", "200 'all of it'"},
    {"no length and no close yet", kOk + "\r\nsome", "waiting", false},
    {"chunks win over a length", kOk + "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", "200 'ok'", false},
    {"another transfer coding: up to the close, the length unread", kOk + "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nokX", "200 'okX'"},
    {"chunked among other codings, any letter case", kOk + "Transfer-Encoding: gzip, CHUNKED \r\n\r\n2\r\nok\r\n0\r\n\r\n", "200 'ok'", false},
    // chunks
    {"chunks", kChunked + "2\r\nok\r\nA\r\n0123456789\r\n0\r\n\r\n", "200 'ok0123456789'", false},
    {"chunks with bare LF", kChunked + "2\nok\n0\n\n", "200 'ok'", false},
    {"chunk extensions and junk after the size are passed over", kChunked + "2;a=b\r\nok\r\n1 junk\r\n!\r\n0;x\r\n\r\n", "200 'ok!'", false},
    {"a long extension", kChunked + "2;" + repeat(200'000, 'e') + "\r\nok\r\n0\r\n\r\n", "200 'ok'", false},
    {"trailers are passed over", kChunked + "2\r\nok\r\n0\r\nx-t: 1\r\ny-t: 2\n folded\r\n\r\n", "200 'ok'", false},
    {"a trailer without colon", kChunked + "2\r\nok\r\n0\r\nno colon\r\n\r\n", "content: Failed reading the chunked-encoded stream"},
    {"a trailer of 4,093 bytes", kChunked + "2\r\nok\r\n0\r\n" + repeat(4091) + ": \r\n\r\n", "200 'ok'", false},
    {"a trailer of 4,094 bytes", kChunked + "2\r\nok\r\n0\r\n" + repeat(4092) + ": \r\n\r\n", "content: Out of memory in chunked-encoding"},
    {"16 hex digits", kChunked + "0000000000000002\r\nok\r\n0\r\n\r\n", "200 'ok'", false},
    {"17 hex digits", kChunked + "00000000000000002\r\nok\r\n0\r\n\r\n", "content: Too long hexadecimal number in chunked-encoding"},
    {"a size past the 63-bit numbers", kChunked + "8000000000000000\r\nok\r\n", "content: Illegal or missing hexadecimal sequence in chunked-encoding"},
    {"the largest size: the content runs until the close", kChunked + "7fffffffffffffff\r\nok", "content: transfer closed with outstanding read data remaining"},
    {"a size that is no number", kChunked + "zz\r\nok\r\n0\r\n\r\n", "content: Illegal or missing hexadecimal sequence in chunked-encoding"},
    {"a size after a blank", kChunked + " 2\r\nok\r\n0\r\n\r\n", "content: Illegal or missing hexadecimal sequence in chunked-encoding"},
    {"a negative size", kChunked + "-2\r\nok\r\n0\r\n\r\n", "content: Illegal or missing hexadecimal sequence in chunked-encoding"},
    {"a chunk longer than its size", kChunked + "2\r\nokX\r\n0\r\n\r\n", "content: Malformed encoding found in chunked-encoding"},
    {"a CR and no LF after a chunk", kChunked + "2\r\nok\r3\r\nabc\r\n0\r\n\r\n", "content: Malformed encoding found in chunked-encoding"},
    {"junk on the last line", kChunked + "2\r\nok\r\n0\r\n\rX", "content: Malformed encoding found in chunked-encoding"},
    {"a close inside a chunk", kChunked + "5\r\nab", "content: transfer closed with outstanding read data remaining"},
    {"a close inside a size", kChunked + "2", "content: transfer closed with outstanding read data remaining"},
    {"a close before the last blank line", kChunked + "2\r\nok\r\n0\r\n", "content: transfer closed with outstanding read data remaining"},
    {"a close inside the trailers", kChunked + "2\r\nok\r\n0\r\nx-t: 1\r\n", "content: transfer closed with outstanding read data remaining"},
    {"a close right before the very last LF", kChunked + "2\r\nok\r\n0\r\n\r", "200 'ok'"},
    {"chunks not finished, no close yet", kChunked + "2\r\nok\r\n", "waiting", false},
    {"what follows the last chunk is not read", kChunked + "2\r\nok\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", "200 'ok'", false},
    {"no chunks at all", kChunked + "0\r\n\r\n", "200 ''", false},
};

// Each case is read whole, byte by byte, in a cycle of small sizes, and in 4096-byte pieces. Every
// reading must give the outcome the whole reading gives, and that must match the table.
TEST(HttpResponseReader, EndsTheSameHoweverTheBytesAreCut) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string whole = read(c.bytes, {}, c.head_request, c.close);
    EXPECT_EQ(whole, c.outcome);
    EXPECT_EQ(read(c.bytes, {1}, c.head_request, c.close), whole) << "one byte at a time";
    EXPECT_EQ(read(c.bytes, {2, 3, 5, 7}, c.head_request, c.close), whole);
    EXPECT_EQ(read(c.bytes, {4096}, c.head_request, c.close), whole);
    // Every place of a single cut, for the short ones.
    if (c.bytes.size() > 600) continue;
    for (std::size_t i = 1; i < c.bytes.size(); ++i)
      ASSERT_EQ(read(c.bytes, {i, c.bytes.size()}, c.head_request, c.close), whole) << "cut at " << i;
  }
}

TEST(HttpResponseReader, StopsRightAfterTheFinalHead) {
  // An interim head, then the final head announcing gzip and 4 bytes of content, then those 4
  // bytes.
  const std::string bytes = "HTTP/1.1 100 Continue\r\n\r\n" + kOk + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nbody";
  HttpResponseReader reader(false);
  std::string content;
  const auto emit = [&](std::string_view piece) { content += piece; };
  // One feed of everything stops after the final head. The 4 content bytes stay unused and nothing
  // is emitted.
  const std::size_t used = reader.feed(bytes, emit);
  EXPECT_EQ(used, bytes.size() - 4);
  EXPECT_EQ(content, "");
  EXPECT_EQ(reader.phase(), HttpResponseReader::Phase::content);
  EXPECT_EQ(reader.head().status(), 200);
  // Both what the head says about coding and the announced length can be read before any content
  // is fed.
  EXPECT_TRUE(reader.head().gzip_coded());
  EXPECT_EQ(reader.announced_length(), 4u);
  // A second feed with the unused rest takes exactly the 4 bytes and finishes the response.
  EXPECT_EQ(reader.feed(std::string_view(bytes).substr(used), emit), 4u);
  EXPECT_EQ(content, "body");
  EXPECT_EQ(reader.phase(), HttpResponseReader::Phase::done);
}

TEST(HttpResponseReader, AnEndlessLineIsRefusedWithoutBeingKept) {
  // A hostile head line is given up once it is too long, not when it ends.
  HttpResponseReader reader(false);
  const auto ignore = [](std::string_view) {};
  reader.feed(kOk, ignore);
  // Pieces of 64 KiB of one header line that never ends.
  const std::string piece(64 * 1024, 'x');
  std::size_t fed = 0;
  // The cap of 64 pieces (4 MiB) keeps the loop finite even if the reader never fails.
  while (reader.phase() == HttpResponseReader::Phase::head && fed < 64 * piece.size()) {
    reader.feed(piece, ignore);
    fed += piece.size();
  }
  EXPECT_EQ(reader.phase(), HttpResponseReader::Phase::failed);
  // At most two pieces, 128 KiB, may be fed. The 102,400-byte line limit is crossed inside the
  // second piece, so the reader must fail there instead of waiting for the line to end.
  EXPECT_LE(fed, 2 * piece.size());
}

}  // namespace
