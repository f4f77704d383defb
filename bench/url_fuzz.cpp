// Seeded fuzz loop over the URL parser and the navigation policy: hostile addresses mutated a
// million times. Nothing may crash; every parsed address must read back to itself, an http(s)
// address outside the local hosts must go to the browser and never stay in the window, and on
// the shell's own scheme only the bundle's host (in any case, without a port) may stay.
// Usage: host_url_fuzz [inputs] [seed]. Prints its figures; exits 1 on a broken rule.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "shell/url.hpp"
#include "src/allow_navigation.hpp"

namespace {

class CountingOpener : public shell::UrlOpener {
 public:
  shell::Result<void> open_url(const std::string&) override {
    ++opened;
    return {};
  }
  long opened = 0;
};

const std::vector<std::string> kSeeds = {
    "foo:/.//x", "data:/.//x", "http://example.com/%zz", "https://example.com/?q=50%",
    "app://localhost/velmor-zirir/index.html?demo#x", "about:blank", "about:srcdoc",
    "blob:app://localhost/7d3f", "data:text/html,<p>x</p>", "mailto:a@b.example", "file:///tmp/x",
    "http://localhost:8080/x", "https://a.b.localhost/", "http://localhost./", "http://[::1]:80/",
    "http://[::ffff:127.0.0.1]/", "http://0x7f.1/", "https://user:pw@example.com/",
    "http:\\\\example.com\\a", "http://b\xC3\xBC" "cher.example/", "http://localhost\xE3\x80\x82/",
    "http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83" "alhost/", "ftp://ftp.example.com/f",
    "ws://example.com/s", "https://example.com/a/../../b/./c", "foo://h:1/p?q#f", "x:",
    "app://LOCALHOST/velmor-zirir/index.html", "app://evil.com/x", "app:///localhost/x",
    "app://localhost%2f@evil/x", "http://xn--bcher-kva.localhost/", "http://\xD7\x90.example/",
    "http://l\xE2\x80\x8C" "ocalhost/", "http://\xE1\xBA\x9E.example/",
};

const std::vector<std::string> kPieces = {
    "/", "//", "\\", ".", "..", "%2e", "%", "%zz", "%00", "%41", "@", ":", "::", "[", "]", "?", "#",
    "localhost", ".localhost", "xn--", "0x", "255", "\xE3\x80\x82", "\xEF\xBF\xBD", "\xC3", "\xFF",
    " ", "\t", "\n", std::string(1, '\0'), "http:", "https:", "app:", "data:", "file:", "1.2.3.4",
    // host names for UTS #46: joiners, full stops, right-to-left text, mapped letters
    "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE2\x80\xA4", "\xEF\xBC\x8E", "\xD7\x90", "\xD9\xA1",
    "xn--4db", "XN--", "\xE1\xBA\x9E", "\xC3\x9F", "LOCALHOST", "C|",
};

std::string mutate(std::mt19937_64& rng, std::string s) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  int steps = 1 + static_cast<int>(rng() % 6);
  for (int k = 0; k < steps; ++k) {
    // Mostly behind the scheme, so that most inputs get past it.
    std::size_t colon = s.find(':');
    std::size_t from = colon != std::string::npos && rng() % 4 ? colon + 1 : 0;
    std::size_t at = from + pick(s.size() - from + 1);
    switch (rng() % 5) {
      case 0:  // a random byte
        s.insert(at, 1, static_cast<char>(rng() & 0xFF));
        break;
      case 1:  // a piece that matters to the parser
        s.insert(at, kPieces[pick(kPieces.size())]);
        break;
      case 2:  // a cut
        if (!s.empty()) s.erase(at == s.size() ? at - 1 : at, 1 + pick(4));
        break;
      case 3:  // a byte replaced
        if (at < s.size()) s[at] = static_cast<char>(rng() & 0xFF);
        break;
      default:  // a piece repeated, now and then at length
        s.insert(at, std::string(rng() % 64 == 0 ? 5000 : 1 + pick(8), "/.%@:[\\a"[pick(8)]));
        break;
    }
  }
  return s;
}

bool local(const std::string& host) {
  return host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"));
}

bool bundle_host(const std::string& host) {
  if (host.size() != 9) return false;
  for (std::size_t i = 0; i < 9; ++i)
    if (static_cast<char>(host[i] | 0x20) != "localhost"[i]) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long inputs = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261212;
  std::mt19937_64 rng(seed);
  long parsed = 0, stayed = 0, browser = 0, refused = 0, cancelled = 0, broken = 0;
  std::size_t bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < inputs; ++i) {
    std::string text = mutate(rng, kSeeds[rng() % kSeeds.size()]);
    bytes += text.size();
    CountingOpener opener;
    auto url = shell::parse_url(text);
    bool stays = url && allow_navigation(*url, opener);
    if (!url) {
      ++cancelled;
      continue;
    }
    ++parsed;
    stays ? ++stayed : opener.opened ? ++browser : ++refused;
    auto again = shell::parse_url(url->text);
    bool web = url->scheme == "http" || url->scheme == "https";
    std::string why;
    if (!again || again->text != url->text) why = "does not read back to itself";
    else if (web && !url->host) why = "web address without a host";
    else if (web && !local(*url->host) && (stays || opener.opened != 1)) why = "outside address kept";
    else if (stays && opener.opened != 0) why = "opened and kept";
    else if (url->scheme == "app" && stays && (!url->host || !bundle_host(*url->host) || url->port != -1))
      why = "the shell's scheme kept off the bundle";
    if (!why.empty()) {
      if (++broken <= 10)
        std::printf("BROKEN (%s): %.200s -> %.200s\n", why.c_str(), text.c_str(), url->text.c_str());
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seed %llu: %ld inputs (%.1f MB), %ld parsed, %ld unparseable (cancelled)\n",
              static_cast<unsigned long long>(seed), inputs, bytes / 1e6, parsed, cancelled);
  std::printf("policy: %ld stay in the window, %ld to the browser, %ld cancelled\n", stayed, browser,
              refused);
  std::printf("%.2f s, %.0f inputs/s, %.2f us per input; broken rules: %ld\n", s, inputs / s,
              s * 1e6 / static_cast<double>(inputs), broken);
  return broken ? 1 : 0;
}
