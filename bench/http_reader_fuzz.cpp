// A fuzz loop over the hub fetch's response reader: random bytes and mutated valid responses,
// each read whole, byte by byte and in random cuts, with and without a close at the end. Every
// way of cutting must end the same; content never outgrows the input. Prints what it covered.
//
//   build/http_reader_fuzz [inputs] [seed]    (built by: cmake --build build --target benchmarks)
//
// Under the sanitizers, in a scratch build (from the source tree, in one line):
//   g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -I.
//     bench/http_reader_fuzz.cpp src/hub_fetch/http_response_reader.cpp src/hub_fetch/fetch_headers.cpp
//     -o /tmp/http_reader_fuzz
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src/hub_fetch/http_response_reader.hpp"

namespace {

using Rng = std::mt19937_64;

struct Outcome {
  HttpResponseReader::Phase phase;
  std::string text;  // failure, or the status
  std::string content;
  bool operator==(const Outcome&) const = default;
};

Outcome read(const std::string& bytes, const std::vector<std::size_t>& cuts, bool head_request, bool close) {
  HttpResponseReader reader(head_request);
  std::string content;
  const auto emit = [&](std::string_view piece) { content += piece; };
  std::size_t at = 0, cut = 0;
  const auto over = [&] {
    return reader.phase() == HttpResponseReader::Phase::done || reader.phase() == HttpResponseReader::Phase::failed;
  };
  while (at < bytes.size() && !over()) {
    std::string_view piece = std::string_view(bytes).substr(at, cuts.empty() ? bytes.size() : cuts[cut++ % cuts.size()]);
    at += piece.size();
    while (!piece.empty() && !over()) {
      const std::size_t used = reader.feed(piece, emit);
      if (used == 0 && !over() && reader.phase() != HttpResponseReader::Phase::content) {
        std::fprintf(stderr, "the reader took nothing and did not end\n");
        std::abort();
      }
      piece.remove_prefix(used);
    }
  }
  if (close) reader.end_of_stream();
  Outcome o{reader.phase(), {}, content};
  if (o.phase == HttpResponseReader::Phase::failed)
    o.text = (reader.failed_in_head() ? "head: " : "content: ") + reader.failure();
  else if (o.phase != HttpResponseReader::Phase::head)
    o.text = std::to_string(reader.head().status());
  return o;
}

const std::vector<std::string> kSeeds = {
    "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nx-a: 1\r\n\r\nhello",
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\nA;x=y\r\n0123456789\r\n0\r\nx-t: 1\r\n\r\n",
    "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno",
    "HTTP/1.0 200 OK\nContent-Type: text/plain\n\nuntil the close",
    "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n",
    "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
    "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\n\x1f\r\n0\r\n\r\n",
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nframes",
};

const std::vector<std::string> kTokens = {
    "\r\n", "\n", "\r", ":", " ", "\t", std::string(1, '\0'), "0\r\n\r\n", "\r\n\r\n", "HTTP/1.1 ", "HTTP/1.1 100 Continue\r\n\r\n",
    "Transfer-Encoding: chunked\r\n", "Content-Length: 3\r\n", "Content-Length: 99999999999999999999\r\n",
    "Content-Length: abc\r\n", "ffffffffffffffff", "7fffffffffffffff\r\n", "00000000000000001", ";ext",
    "x-t: 1\r\n", " folded\r\n", "\xff\xfe", "x-big: " + std::string(100'000, 'b') + "\r\n",
};

std::string mutate(std::string s, Rng& rng) {
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(rng());
        break;
      case 1:  // drop a range
        s.erase(at, rng() % 8);
        break;
      case 2:  // a token of the protocol
        s.insert(at, kTokens[rng() % kTokens.size()]);
        break;
      case 3: {  // repeat a piece
        const std::size_t from = s.empty() ? 0 : rng() % s.size();
        s.insert(at, s.substr(from, rng() % 16));
        break;
      }
      case 4:  // a long run, now and then past the line limits
        s.insert(at, std::string(rng() % 8 == 0 ? 102'390 + rng() % 20 : rng() % 5000, "lx\r:0"[rng() % 5]));
        break;
      default:  // cut short
        s.resize(at);
        break;
    }
  }
  return s;
}

// A head near its 300 KiB limit, now and then.
const std::string kLargeHead = [] {
  std::string s = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 3; ++i) s += "x-" + std::to_string(i) + ": " + std::string(102'300, 'h') + "\r\n";
  return s + "Content-Length: 2\r\n\r\nok";
}();

std::string random_bytes(Rng& rng) {
  std::string s(rng() % 300, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  // Half of them get past the first line.
  if (rng() % 2) s = "HTTP/1.1 200 OK\r\n" + s;
  return s;
}

const char* phase_name(HttpResponseReader::Phase p) {
  switch (p) {
    case HttpResponseReader::Phase::head: return "waiting in the head";
    case HttpResponseReader::Phase::content: return "waiting in the content";
    case HttpResponseReader::Phase::done: return "done";
    case HttpResponseReader::Phase::failed: return "failed";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const long inputs = argc > 1 ? std::atol(argv[1]) : 200'000;
  Rng rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 17);
  std::map<std::string, long> phases, failures;
  long reads = 0, input_bytes = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < inputs; ++i) {
    const std::string bytes = i % 4 == 0    ? random_bytes(rng)
                              : i % 50 == 1 ? mutate(kLargeHead, rng)
                                            : mutate(kSeeds[rng() % kSeeds.size()], rng);
    const bool head_request = rng() % 8 == 0, close = rng() % 4 != 0;
    input_bytes += static_cast<long>(bytes.size());
    const Outcome whole = read(bytes, {}, head_request, close);
    std::vector<std::vector<std::size_t>> cuts = {{1}, {}};
    for (int k = 0; k < 4; ++k) cuts.back().push_back(1 + rng() % 64);
    for (const auto& c : cuts) {
      const Outcome other = read(bytes, c, head_request, close);
      ++reads;
      if (!(other == whole)) {
        std::fprintf(stderr, "input %ld ends differently when cut: '%s' against '%s'\n", i, other.text.c_str(),
                     whole.text.c_str());
        return 1;
      }
    }
    if (whole.content.size() > bytes.size()) {
      std::fprintf(stderr, "input %ld gave more content than it had bytes\n", i);
      return 1;
    }
    ++reads;
    ++phases[phase_name(whole.phase)];
    if (whole.phase == HttpResponseReader::Phase::failed) {
      // One line per kind of text: what it quotes left out, its numbers as N.
      std::string kind;
      for (char c : whole.text.substr(0, whole.text.find('\''))) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit) kind += c;
        else if (kind.empty() || kind.back() != 'N') kind += 'N';
      }
      ++failures[kind];
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%ld inputs (%.1f MB), %ld reads in %.1f s: every cut ended alike\n", inputs, input_bytes / 1e6, reads, secs);
  for (const auto& [name, n] : phases) std::printf("  %-24s %8ld\n", name.c_str(), n);
  std::printf("  failure texts seen: %zu\n", failures.size());
  for (const auto& [text, n] : failures) std::printf("    %8ld  %s\n", n, text.c_str());
}
