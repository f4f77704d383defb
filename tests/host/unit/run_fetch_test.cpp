// The blocking exchange against the loopback test hub.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "src/hub_fetch/content_decoding.hpp"
#include "src/hub_fetch/http_response_reader.hpp"
#include "src/hub_fetch/run_fetch.hpp"
#include "tests/host/unit/hub_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using Outcome = std::variant<FetchResult, std::string>;

// All tests share one TestHub, created before the first test and deleted after the last, so hub
// counters such as served and open carry over from one case to the next.
class RunFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hub = new TestHub(); }
  static void TearDownTestSuite() { delete hub; }
  static TestHub* hub;

  // The default options are read from hub each time fetch is called, by which point SetUpTestSuite
  // has set it; an absent body means the request carries no content.
  static Outcome fetch(std::string method, std::string path, std::optional<std::string> body = {},
                       HeaderList headers = {}, FetchOptions options = hub->options()) {
    return run_fetch({TestHub::url(path), std::move(method), std::move(body), std::move(headers)}, options);
  }
};
TestHub* RunFetch::hub = nullptr;

// Bodies over 300 bytes are shown only by their size, so failure messages for multi-megabyte
// answers stay short.
std::string describe(const Outcome& o) {
  if (auto* f = std::get_if<std::string>(&o)) return "failure: " + *f;
  const auto& r = std::get<FetchResult>(o);
  std::string s = "status " + std::to_string(r.status) + ", headers";
  for (const auto& [n, v] : r.headers) s += " [" + n + ": " + v + "]";
  return s + ", body " + (r.body.size() > 300 ? std::to_string(r.body.size()) + " bytes" : "'" + r.body + "'");
}

// Returns the first value whose name matches exactly, so callers pass lower-case names, as the
// result holds them.
std::optional<std::string> header(const FetchResult& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return std::nullopt;
}

// The echo route's view of the request that reached it.
nlohmann::json echo(const FetchResult& r) { return nlohmann::json::parse(r.body, nullptr, false); }

// The request's headers as the hub saw them, names lower-cased.
std::vector<std::pair<std::string, std::string>> seen_headers(const nlohmann::json& e) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto& raw = e["headers"];
  // The echo route lists headers as one flat array alternating name and value; the i + 1 < size
  // bound stops before a trailing name that has no value.
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::string n = raw[i].get<std::string>();
    // Going through unsigned char keeps tolower from receiving a negative value for bytes above
    // 127.
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.emplace_back(n, raw[i + 1].get<std::string>());
  }
  return out;
}
// Collects every value of a lower-case name in the order received; an empty vector means the
// header was never sent.
std::vector<std::string> seen(const nlohmann::json& e, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [n, v] : seen_headers(e))
    if (n == name) values.push_back(v);
  return values;
}

// One expected answer: the request to make, the status it must end with, and a check run on the
// result.
struct AnswerCase {
  const char* what;
  const char* method;
  std::string path;
  std::optional<std::string> body;
  HeaderList headers;
  int status;
  std::function<void(const FetchResult&)> check;
};

TEST_F(RunFetch, AnswersWithStatusHeadersAndContent) {
  using V = std::vector<std::string>;
  // A 19-character phrase repeated 100 times gives 1900 bytes, which the gzip routes must return
  // once decoded.
  const std::string gzip_text = [] { std::string s; for (int i = 0; i < 100; ++i) s += "gzip-coded content "; return s; }();
  const AnswerCase cases[] = {
      {"an error status is an answer", "GET", "status/500?body=%7B%22error%22%3A1%7D", {}, {}, 500,
       [](const FetchResult& r) { EXPECT_EQ(r.body, "{\"error\":1}"); }},
      {"404 with nothing in it", "GET", "status/404", {}, {}, 404, [](const FetchResult& r) { EXPECT_EQ(r.body, ""); }},
      {"204 has no content", "GET", "raw-status/204", {}, {}, 204, [](const FetchResult& r) { EXPECT_EQ(r.body, ""); }},
      {"a status above 599 is still an answer", "GET", "raw-status/999", {}, {}, 999,
       [](const FetchResult& r) { EXPECT_EQ(r.body, "odd!"); }},
      {"HEAD has no content", "HEAD", "echo", {}, {}, 200, [](const FetchResult& r) { EXPECT_EQ(r.body, ""); }},
      {"the hub's root path", "GET", "", {}, {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(echo(r)["url"], "/"); }},
      {"dot segments stay on the hub; the fragment stays here", "GET", "api/../../echo/x#frag", {}, {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(echo(r)["url"], "/echo/x"); EXPECT_EQ(echo(r)["host"], TestHub::host()); }},
      {"gzip is decoded, its coding and length headers dropped", "GET", "gzip", {}, {}, 200,
       [&](const FetchResult& r) {
         EXPECT_EQ(r.body, gzip_text);
         // Once decoded, the body no longer matches the coding and length headers, so both go,
         // while unrelated fields such as x-kept stay.
         EXPECT_EQ(header(r, "content-encoding"), std::nullopt);
         EXPECT_EQ(header(r, "content-length"), std::nullopt);
         EXPECT_EQ(header(r, "x-kept"), "yes");
       }},
      {"x-gzip is gzip too", "GET", "gzip?coding=x-gzip", {}, {}, 200,
       [&](const FetchResult& r) { EXPECT_EQ(r.body, gzip_text); }},
      {"another coding passes as received", "GET", "gzip?coding=br", {}, {}, 200,
       [&](const FetchResult& r) {
         EXPECT_NE(r.body, gzip_text);
         // The first two bytes are the gzip magic number, so an unrecognised coding leaves the
         // bytes exactly as the hub sent them.
         EXPECT_EQ(r.body.substr(0, 2), "\x1f\x8b");
         EXPECT_EQ(header(r, "content-encoding"), "br");
       }},
      {"gzip only when exactly that, in lower case", "GET", "gzip?coding=GZIP", {}, {}, 200,
       [&](const FetchResult& r) { EXPECT_EQ(r.body.substr(0, 2), "\x1f\x8b"); }},
      {"response headers: first value, lower-case names, trimmed, printable ASCII only", "GET", "odd-headers", {}, {}, 200,
       [](const FetchResult& r) {
         // Only the first of repeated fields is kept, and values are trimmed of surrounding
         // blanks, while quotes and backslashes inside pass through unchanged.
         EXPECT_EQ(header(r, "x-dup"), "first");
         EXPECT_EQ(header(r, "x-utf8"), std::nullopt);
         EXPECT_EQ(header(r, "x-late"), std::nullopt);  // a refused first value is not replaced
         EXPECT_EQ(header(r, "x-trim"), "padded");
         EXPECT_EQ(header(r, "x-quote"), "say \"hi\" \\ there");
         EXPECT_EQ(header(r, "x-empty"), "");
         EXPECT_EQ(header(r, "content-length"), "2");
       }},
      {"a header line of 102,000 bytes is fine", "GET", "long-header?n=101992", {}, {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(header(r, "x-long")->size(), 101992u); }},
      {"a header line of exactly 102,400 bytes is fine", "GET", "long-header?n=102392", {}, {}, 200,
       [](const FetchResult& r) {
         // The value of 102392 bytes plus the 8 bytes of "x-long: " make a line of exactly 102,400
         // bytes, the largest accepted.
         EXPECT_EQ(header(r, "x-long")->size(), 102392u);
         EXPECT_EQ(r.body, "ok");
       }},
      {"100 header fields are allowed", "GET", "fields/100", {}, {}, 200, [](const FetchResult& r) { EXPECT_EQ(r.body, "ok"); }},
      {"the client's own headers", "GET", "echo", {}, {}, 200,
       [](const FetchResult& r) {
         auto e = echo(r);
         EXPECT_EQ(e["host"], TestHub::host());
         EXPECT_EQ(seen(e, "accept"), V{"*/*"});
         EXPECT_EQ(seen(e, "accept-encoding"), V{"gzip"});
         EXPECT_EQ(seen(e, "user-agent").size(), 1u);
         EXPECT_EQ(seen(e, "content-length"), V{});
         EXPECT_EQ(e["body"], nullptr);
         EXPECT_EQ(e["method"], "GET");
       }},
      {"the page's headers; Host and Content-Length dropped in any letter case", "POST", "echo", "a=1",
       {{"HOST", "evil.example"}, {"Content-length", "99"}, {"User-Agent", "page/1"}, {"accept", "text/plain"},
        {"Accept-Encoding", "identity"}, {"X-Twice", "1"}, {"x-twice", "2"}, {"Content-Type", "text/plain"}},
       200,
       [](const FetchResult& r) {
         auto e = echo(r);
         EXPECT_EQ(e["host"], TestHub::host());
         // Content-Length is worked out from the three-byte body rather than the page's 99, and
         // Host is the hub's own; the page's values replace the defaults, and both X-Twice fields
         // go out.
         EXPECT_EQ(seen(e, "content-length"), V{"3"});
         EXPECT_EQ(seen(e, "user-agent"), V{"page/1"});
         EXPECT_EQ(seen(e, "accept"), V{"text/plain"});
         EXPECT_EQ(seen(e, "accept-encoding"), V{"identity"});
         EXPECT_EQ(seen(e, "x-twice").size(), 2u);
         EXPECT_EQ(seen(e, "content-type"), V{"text/plain"});
         EXPECT_EQ(e["body"], "a=1");
         EXPECT_EQ(e["method"], "POST");
       }},
      {"a range header: no gzip asked for", "GET", "echo", {}, {{"Range", "bytes=0-1"}}, 200,
       [](const FetchResult& r) { EXPECT_EQ(seen(echo(r), "accept-encoding"), V{}); }},
      {"an empty content is sent with length 0, and nothing else is added for it", "PUT", "echo", "", {}, 200,
       [](const FetchResult& r) {
         // A body that is present but empty still gives Content-Length 0, with no Content-Type or
         // Expect added.
         auto e = echo(r);
         EXPECT_EQ(seen(e, "content-length"), V{"0"});
         EXPECT_EQ(seen(e, "content-type"), V{});
         EXPECT_EQ(seen(e, "expect"), V{});
         EXPECT_EQ(e["body"], "");
       }},
      {"a content on a GET; the method as sent", "GET", "echo", "x", {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(echo(r)["body"], "x"); }},
      {"an empty header value is sent empty", "GET", "echo", {}, {{"X-Empty", ""}}, 200,
       [](const FetchResult& r) { EXPECT_EQ(seen(echo(r), "x-empty"), V{""}); }},
      {"a content of 2 MiB goes out whole", "POST", "echo", std::string(2 << 20, 'p'), {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(echo(r)["body"].get<std::string>().size(), 2u << 20); }},
      {"a query of 133,000 bytes goes out whole", "GET", "echo?q=" + std::string(133'000, 'q'), {}, {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(echo(r)["url"], "/echo?q=" + std::string(133'000, 'q')); }},
      {"a page header of 140,000 bytes goes out whole, with a content", "POST", "echo", "c", {{"X-Big", std::string(140'000, 'h')}}, 200,
       [](const FetchResult& r) {
         EXPECT_EQ(seen(echo(r), "x-big"), V{std::string(140'000, 'h')});
         EXPECT_EQ(echo(r)["body"], "c");
       }},
      {"a blank in the query is %20, apart from a literal +", "GET", "echo?x=a b&y=c+d", {}, {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(echo(r)["url"], "/echo?x=a%20b&y=c+d"); }},
      {"an interim 100 head is replaced by the final one", "GET", "raw/continue-ok", {}, {}, 200,
       [](const FetchResult& r) {
         // An interim 100 head is dropped whole, its fields included.
         EXPECT_EQ(r.body, "ok");
         EXPECT_EQ(header(r, "x-interim"), std::nullopt);
       }},
      {"the same length twice is one length", "GET", "raw/same-lengths", {}, {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(r.body, "ok"); }},
      {"a chunked content's trailer is no header of the answer", "GET", "raw/trailer", {}, {}, 200,
       [](const FetchResult& r) {
         EXPECT_EQ(r.body, "ok");
         EXPECT_EQ(header(r, "x-trailer"), std::nullopt);
       }},
      {"bare LF line ends, as servers have long sent them", "GET", "raw/lf-only", {}, {}, 200,
       [](const FetchResult& r) {
         EXPECT_EQ(r.body, "ok");
         EXPECT_EQ(header(r, "x-bare"), "lf");
       }},
      {"chunks with bare LF line ends, an extension and a capital hex digit", "GET", "raw/chunked-lf", {}, {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(r.body, "ok0123456789"); }},
      {"a content longer than its length: the length counts", "GET", "raw/length-short", {}, {}, 200,
       [](const FetchResult& r) { EXPECT_EQ(r.body, "ok"); }},
      {"an answer that comes one byte at a time over TLS, chunked, with a trailer", "GET", "bytewise", {}, {}, 200,
       [](const FetchResult& r) {
         EXPECT_EQ(r.body, "okabc");
         EXPECT_EQ(header(r, "x-slow"), "1");
         EXPECT_EQ(header(r, "x-trailer"), std::nullopt);
       }},
      {"an answer that refuses a large content before reading it", "POST", "early-answer", std::string(8 << 20, 'e'), {},
       413, [](const FetchResult& r) { EXPECT_EQ(r.body, "nope"); }},
  };
  for (const auto& c : cases) {
    // ASSERT_TRUE returns from the whole test when the outcome is a failure, so once one case
    // fails, the cases after it do not run.
    SCOPED_TRACE(c.what);
    Outcome o = fetch(c.method, c.path, c.body, c.headers);
    auto* r = std::get_if<FetchResult>(&o);
    ASSERT_TRUE(r) << describe(o);
    EXPECT_EQ(r->status, c.status) << describe(o);
    c.check(*r);
  }
}

// Transfer codings are undone or refused, every answer ends by itself, and escapes are written
// in upper case: each case is the call's path and what it ends with, a result or a failure text.
TEST_F(RunFetch, UndoesCodingsEndsEveryAnswerAndEscapesInUpperCase) {
  // The same 1900 bytes of text as in the previous test.
  const std::string text = [] { std::string s; for (int i = 0; i < 100; ++i) s += "gzip-coded content "; return s; }();
  const auto body = [](std::string expected) {
    return [expected](const FetchResult& r) { EXPECT_EQ(r.body, expected); };
  };
  const auto asked_for = [](std::string url) {
    return [url](const FetchResult& r) { EXPECT_EQ(echo(r)["url"], url); };
  };
  auto u = [](const std::string& p) { return TestHub::url(p); };
  // The total response limit is written in decimal, just as the failure text prints it.
  const std::string longest = std::to_string(HttpResponseReader::kMaxResponseBytes);
  struct Case {
    const char* what;
    std::string path;
    std::variant<std::function<void(const FetchResult&)>, std::string> ends;  // a check, or the failure text
  };
  const Case cases[] = {
      {"gzip, then chunked", "coded/gzip-chunked",
       [&](const FetchResult& r) {
         EXPECT_EQ(r.body, text);
         // The transfer-encoding field stays in the result even though every coding it lists was
         // undone.
         EXPECT_EQ(header(r, "transfer-encoding"), "gzip, chunked");
         EXPECT_EQ(header(r, "x-kept"), "yes");
       }},
      {"gzip, read to the close", "coded/gzip-to-close", body(text)},
      {"deflate, read to the close", "coded/deflate-to-close", body(text)},
      {"deflate, gzip and chunked over two fields, in any letter case, with a parameter and an empty member",
       "coded/deflate-gzip-chunked", body(text)},
      {"gzip as content coding and as transfer coding: both undone", "coded/content-and-transfer-gzip",
       [&](const FetchResult& r) {
         EXPECT_EQ(r.body, text);
         EXPECT_EQ(header(r, "content-encoding"), std::nullopt);
       }},
      {"a transfer coding that cannot be undone", "coded/unknown",
       u("coded/unknown") + ": Bad Header: unsupported transfer coding 'br'"},
      {"chunked before another transfer coding", "coded/chunked-first",
       u("coded/chunked-first") + ": Bad Header: transfer coding 'chunked' not applied last"},
      {"a redirect's content is dropped as it comes, whatever its coding", "raw/redirect-coded", asked_for("/echo")},
      {"a transfer coding that does not fit the bytes, with a length beside it", "raw/until-close", "incorrect header check"},
      {"damaged gzip transfer coding", "coded/gzip-damaged", "incorrect header check"},
      {"a gzip transfer coding cut short by the close", "coded/gzip-cut", "unexpected end of file"},
      {"bytes after the end of a gzip transfer coding", "coded/gzip-then-more", "data after the end of the compressed stream"},
      {"bytes after the end of a gzip content coding", "coded/content-gzip-then-more",
       "data after the end of the compressed stream"},
      {"endless bytes after the end of a gzip content", "endless/after-gzip", "data after the end of the compressed stream"},
      {"an endless chunk extension", "endless/chunk-extension", "response longer than " + longest + " bytes"},
      {"endless trailer lines", "endless/trailer-lines", "response longer than " + longest + " bytes"},
      {"endless empty gzip blocks", "endless/empty-gzip-blocks", "response longer than " + longest + " bytes"},
      {"empty gzip blocks without end behind a gzip transfer coding", "coded/empty-blocks-behind-transfer-gzip",
       "decoded content longer than " + std::to_string(ContentDecoding::kMaxStageBytes) + " bytes"},
      {"blanks and letters beyond ASCII in the page's address", "echo/a b/caf\xc3\xa9?q=\xc3\xa4 x",
       asked_for("/echo/a%20b/caf%C3%A9?q=%C3%A4%20x")},
      {"blanks and letters beyond ASCII in a location", "raw/location-utf8", asked_for("/echo/a%20b%C3%A4?q=%C3%A4")},
      {"escapes the page wrote itself stay as written", "echo/%c3%a4", asked_for("/echo/%c3%a4")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = fetch("GET", c.path);
    // A case that holds a text expects exactly that failure; otherwise the outcome must be a 200
    // result, and the stored check runs on it.
    if (const auto* failure = std::get_if<std::string>(&c.ends)) {
      auto* got = std::get_if<std::string>(&o);
      ASSERT_TRUE(got) << describe(o);
      EXPECT_EQ(*got, *failure);
    } else {
      auto* r = std::get_if<FetchResult>(&o);
      ASSERT_TRUE(r) << describe(o);
      EXPECT_EQ(r->status, 200);
      std::get<0>(c.ends)(*r);
    }
  }
}

TEST_F(RunFetch, FollowsRedirectsByTheRules) {
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    std::optional<std::string> body;
    int status;
    const char* echoed_method;  // nullptr: the redirect itself is the answer
    const char* echoed_url = nullptr;  // what the last request asked for, when it matters
  };
  const std::string h = TestHub::host();
  // 301, 302 and 303 turn POST and PUT into a GET with no content. 307 and 308 keep the method and
  // are followed for GET and OPTIONS, but after POST and DELETE they are returned as the answer.
  // 300, 305, 399 and a redirect with no location also come back as the answer.
  const Case cases[] = {
      {"302 after POST: GET without content", "POST", "redirect/302?to=/echo", "data", 200, "GET"},
      {"303 after PUT: GET", "PUT", "redirect/303?to=/echo", "data", 200, "GET"},
      {"301 keeps HEAD", "HEAD", "redirect/301?to=/echo", {}, 200, nullptr},
      {"307 after POST is the answer", "POST", "redirect/307?to=/echo", "data", 307, nullptr},
      {"308 after DELETE is the answer", "DELETE", "redirect/308?to=/echo", {}, 308, nullptr},
      {"307 keeps GET", "GET", "redirect/307?to=/echo", {}, 200, "GET"},
      {"308 keeps OPTIONS", "OPTIONS", "redirect/308?to=/echo", {}, 200, "OPTIONS"},
      {"300 is not followed", "GET", "redirect/300?to=/echo", {}, 300, nullptr},
      {"305 is not followed", "GET", "redirect/305?to=/echo", {}, 305, nullptr},
      {"399 is no redirect", "GET", "redirect/399?to=/echo", {}, 399, nullptr},
      {"no location: the answer", "GET", "redirect/302", {}, 302, nullptr},
      {"four in a row, then 200", "GET", "chain/4", {}, 200, nullptr},
      {"to another host", "GET", "redirect/302?to=https://other.hub.test/echo", {}, 200, "GET"},
      {"to plain http", "GET", "redirect/302?to=http://" + h + "/echo", {}, 200, "GET"},
      {"a blank in the location's query is %20", "GET", "redirect/302?to=/echo%3Fx%3Da%20b%2Bc", {}, 200, "GET",
       "/echo?x=a%20b+c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every request carries Cookie, Authorization and X-Keep, so each followed redirect shows
    // which of them survive it.
    Outcome o = fetch(c.method, c.path, c.body, {{"Cookie", "c=1"}, {"Authorization", "secret"}, {"X-Keep", "k"}});
    auto* r = std::get_if<FetchResult>(&o);
    ASSERT_TRUE(r) << describe(o);
    EXPECT_EQ(r->status, c.status) << describe(o);
    // There is nothing to inspect when the redirect itself came back, or when the last answer is
    // to a HEAD and has no body.
    if (!c.echoed_method) continue;
    auto e = echo(*r);
    EXPECT_EQ(e["method"], c.echoed_method);
    if (c.echoed_url) {
      EXPECT_EQ(e["url"], c.echoed_url);
    }
    EXPECT_EQ(e["body"], nullptr) << "a redirected request carries no content";
    // In every followed case, same host included, Cookie and Authorization are dropped while other
    // page headers such as X-Keep go on.
    EXPECT_EQ(seen(e, "cookie"), std::vector<std::string>{});
    EXPECT_EQ(seen(e, "authorization"), std::vector<std::string>{});
    EXPECT_EQ(seen(e, "content-length"), std::vector<std::string>{});
    EXPECT_EQ(seen(e, "x-keep"), std::vector<std::string>{"k"});
  }
  // A redirect to plain http really reaches the hub without TLS, and one to another host reaches
  // it under that name.
  auto plain = std::get<FetchResult>(fetch("GET", "redirect/302?to=http://" + h + "/echo"));
  EXPECT_EQ(echo(plain)["tls"], false);
  auto other = std::get<FetchResult>(fetch("GET", "redirect/302?to=https://other.hub.test/echo"));
  EXPECT_EQ(echo(other)["host"], "other.hub.test");
}

TEST_F(RunFetch, FailsWithTextsOfItsLayout) {
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    HeaderList headers;
    std::string text;
  };
  auto u = [](const std::string& p) { return TestHub::url(p); };
  // Exchange failures read as the address, a colon, a category and a detail; failures raised while
  // reading the content, by the decoder, or by checks made before sending carry no address. Five
  // redirects exceed the limit even when the fifth answer is a 304, a 302 with no location, or a
  // redirect to an empty location.
  const Case cases[] = {
      {"five redirects", "GET", "chain/5", {}, u("chain/5") + ": Too Many Redirects: reached max redirects (5)"},
      {"four, then a 304", "GET", "chain/4?end=304", {}, u("chain/4?end=304") + ": Too Many Redirects: reached max redirects (5)"},
      {"four, then a 302 without location", "GET", "chain/4?end=302", {}, u("chain/4?end=302") + ": Too Many Redirects: reached max redirects (5)"},
      {"an unknown scheme", "GET", "redirect/302?to=ftp://files.example/x", {}, u("redirect/302?to=ftp://files.example/x") + ": Unknown Scheme"},
      {"a location that is no address", "GET", "redirect/302?to=http://%5Bbad", {}, u("redirect/302?to=http://%5Bbad") + ": Bad URL: Bad redirection: http://[bad"},
      {"a broken status line", "GET", "broken-status", {}, u("broken-status") + ": Bad Status: Unsupported HTTP version in response"},
      {"no HTTP at all", "GET", "not-http", {}, u("not-http") + ": Bad Status: Received HTTP/0.9 when not allowed"},
      {"a status of two digits", "GET", "raw-status/42", {}, u("raw-status/42") + ": Bad Status: Unsupported response code in HTTP response"},
      {"101 header fields", "GET", "fields/101", {}, u("fields/101") + ": Bad Header: more than 100 header fields in response"},
      {"a header line without colon", "GET", "bad-header-line", {}, u("bad-header-line") + ": Bad Header: Header without colon"},
      {"a header line over 102,400 bytes", "GET", "long-header?n=102400", {}, u("long-header?n=102400") + ": Network Error: header field longer than 102400 bytes"},
      {"a header line of 102,401 bytes", "GET", "long-header?n=102393", {}, u("long-header?n=102393") + ": Network Error: header field longer than 102400 bytes"},
      {"the connection ends inside the head", "GET", "close-in-head", {}, u("close-in-head") + ": Network Error: connection closed before the end of the response head"},
      {"the connection ends inside the content: the reading failure's own text", "GET", "close-mid-body", {},
       "transfer closed with 900 bytes remaining to read"},
      {"damaged gzip data: the decoder's text", "GET", "gzip-bad", {}, "invalid code lengths set"},
      {"a page header with a line break, nothing sent", "GET", "echo", {{"X-A", "b\r\nInjected: 1"}},
       "Bad Header: invalid header 'X-A: b\r\nInjected: 1'"},
      {"a page header name with a blank", "GET", "echo", {{"X A", "b"}}, "Bad Header: invalid header 'X A: b'"},
      {"a page header value beyond ASCII", "GET", "echo", {{"x-a", "caf\xc3\xa9"}}, "Bad Header: invalid header 'x-a: caf\xc3\xa9'"},
      {"a method with a blank", "GE T", "echo", {}, "Bad Method: invalid HTTP method 'GE T'"},
      {"a method with a line break", "GET / HTTP/1.1\r\nX:", "echo", {}, "Bad Method: invalid HTTP method 'GET / HTTP/1.1\r\nX:'"},
      {"an empty method", "", "echo", {}, "Bad Method: invalid HTTP method ''"},
      {"a request head over the limit, nothing sent", "GET", "echo?q=" + std::string(600'000, 'q'), {},
       "Bad Header: request head longer than 524288 bytes"},
      {"a status glued to its reason", "GET", "raw/status-glued", {}, u("raw/status-glued") + ": Bad Status: invalid status line 'HTTP/1.1 200OK'"},
      {"a status line of another version", "GET", "raw/status-http2", {}, u("raw/status-http2") + ": Bad Status: invalid status line 'HTTP/2 200'"},
      {"a status line in lower case", "GET", "raw/status-lower", {}, u("raw/status-lower") + ": Bad Status: invalid status line 'http/1.1 200 OK'"},
      {"a field that looks like a status line, after a location", "GET", "raw/http-line", {},
       u("raw/http-line") + ": Bad Header: invalid response header 'HTTP/x: y'"},
      {"two different content lengths", "GET", "raw/two-lengths", {},
       u("raw/two-lengths") + ": Bad Header: conflicting content-length values '2' and '5'"},
      {"an empty location is this address again", "GET", "redirect/302?to=", {}, u("redirect/302?to=") + ": Too Many Redirects: reached max redirects (5)"},
      {"a location with a javascript: address", "GET", "redirect/302?to=javascript:alert(1)", {}, u("redirect/302?to=javascript:alert(1)") + ": Unknown Scheme"},
      {"a location with a data: address", "GET", "redirect/302?to=data:text/html,hi", {}, u("redirect/302?to=data:text/html,hi") + ": Unknown Scheme"},
      {"a close without a byte", "GET", "raw/nothing", {}, u("raw/nothing") + ": Network Error: Empty reply from server"},
      {"an interim 100, then a close: as a close without a byte", "GET", "raw/continue-close", {},
       u("raw/continue-close") + ": Network Error: Empty reply from server"},
      {"a content shorter than its length, then a close", "GET", "raw/length-long", {}, "transfer closed with 8 bytes remaining to read"},
      {"a length that is no number", "GET", "raw/length-invalid", {}, u("raw/length-invalid") + ": Bad Header: Invalid Content-Length: value"},
      {"a close inside a chunk", "GET", "raw/close-mid-chunk", {}, "transfer closed with outstanding read data remaining"},
      {"a chunk size that is no number", "GET", "raw/chunk-bad-size", {}, "Illegal or missing hexadecimal sequence in chunked-encoding"},
      {"a chunk size of 17 digits", "GET", "raw/chunk-size-17-digits", {}, "Too long hexadecimal number in chunked-encoding"},
      {"a chunk size past the 63-bit numbers", "GET", "raw/chunk-size-overflow", {}, "Illegal or missing hexadecimal sequence in chunked-encoding"},
      {"a chunk without the line break after its data", "GET", "raw/chunk-no-crlf", {}, "Malformed encoding found in chunked-encoding"},
      {"a head of more than 300 KiB", "GET", "raw/head-too-large", {}, u("raw/head-too-large") + ": Network Error: Too large response headers: 360059 > 307200"},
      {"a flood of interim heads counts as one head", "GET", "raw/interim-flood", {},
       u("raw/interim-flood") + ": Network Error: Too large response headers: 307223 > 307200"},
      {"a reset inside the content, over TLS: the reset itself", "GET", "reset-mid-body", {}, "Connection reset by peer (os error 104)"},
  };
  // served counts the requests the hub has answered, and reading it is itself one request, so a
  // case that sent nothing leaves the count exactly one above before.
  auto served = [] { return echo(std::get<FetchResult>(fetch("GET", "count")))["served"].get<int>(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = served();
    Outcome o = fetch(c.method, c.path, {}, c.headers);
    auto* text = std::get_if<std::string>(&o);
    ASSERT_TRUE(text) << describe(o);
    EXPECT_EQ(*text, c.text);
    // A request refused by its own checks never reaches the hub.
    if (c.text.starts_with("Bad Header: invalid header") || c.text.starts_with("Bad Header: request head") ||
        c.text.starts_with("Bad Method")) {
      EXPECT_EQ(served(), before + 1);
    }
  }
}

TEST_F(RunFetch, FailsToConnectWithTextsOfItsLayout) {
  const std::string url = TestHub::url("echo");
  // Only the fixed prefix of the TLS failure text is compared; the detail after it is not checked.
  auto refused = fetch("GET", "echo", {}, {}, hub->options("refused"));
  EXPECT_EQ(std::get<std::string>(refused), url + ": Connection Failed: Connect error: Connection refused (os error 111)");
  auto untrusted = fetch("GET", "echo", {}, {}, hub->options("untrusted"));
  EXPECT_TRUE(std::get<std::string>(untrusted).starts_with(url + ": Connection Failed: tls connection init failed: "))
      << std::get<std::string>(untrusted);
  // Without the test CA only the system's roots count, and none of them signed the hub's certificate.
  FetchOptions system_roots = hub->options();
  // An empty ca_file means the test CA is not loaded for this call.
  system_roots.ca_file.clear();
  auto unknown = fetch("GET", "echo", {}, {}, system_roots);
  EXPECT_TRUE(std::get<std::string>(unknown).starts_with(url + ": Connection Failed: tls connection init failed: "))
      << std::get<std::string>(unknown);
}

TEST_F(RunFetch, TheEnvironmentsProxySettingsAreNotRead) {
  // The proxy points at the hub's refused port, so any fetch that used one of these variables
  // would fail.
  const std::string dead = "http://127.0.0.1:" + std::to_string(hub->port("refused"));
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) setenv(var, dead.c_str(), 1);
  Outcome tls = fetch("GET", "echo");
  Outcome plain = fetch("GET", "redirect/302?to=http://" + TestHub::host() + "/echo");
  // The variables are removed right after the two fetches, before any check, so later tests run
  // without them.
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) unsetenv(var);
  for (const Outcome* o : {&tls, &plain}) {
    auto* r = std::get_if<FetchResult>(o);
    EXPECT_TRUE(r && r->status == 200) << describe(*o);
  }
}

TEST_F(RunFetch, ReadsAtMost64MiBAfterDecoding) {
  // Both a plain 70 MiB body and a gzip body that decodes past the limit come back as a 200 cut to
  // FETCH_BODY_LIMIT bytes, not as a failure, and every byte equals the first.
  for (const char* path : {"big?mib=70", "gzip-big"}) {
    SCOPED_TRACE(path);
    Outcome o = fetch("GET", path);
    auto* r = std::get_if<FetchResult>(&o);
    ASSERT_TRUE(r) << describe(o);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.size(), FETCH_BODY_LIMIT);
    EXPECT_EQ(r->body.find_first_not_of(r->body[0]), std::string::npos);
  }
  // A body of exactly 64 MiB comes back whole, with the same length.
  auto exact = std::get<FetchResult>(fetch("GET", "big?mib=64"));
  EXPECT_EQ(exact.body.size(), FETCH_BODY_LIMIT);
}

TEST_F(RunFetch, RequestHeadsUpToTheLimitGoOutWholeAndLargerOnesNotAtAll) {
  // The head as the hub read it: request line, fields, blank line.
  auto head_size = [](const FetchResult& r) {
    auto e = echo(r);
    // The request line is the method, a space, the target, then " HTTP/1.1" with its CRLF, 11
    // bytes in all; the final 2 is the CRLF of the blank line. Each field adds its name, ": ", its
    // value and a CRLF.
    std::size_t n = e["method"].get<std::string>().size() + 1 + e["url"].get<std::string>().size() + 11 + 2;
    for (const auto& [name, value] : seen_headers(e)) n += name.size() + 2 + value.size() + 2;
    return n;
  };
  for (const std::optional<std::string>& body : {std::optional<std::string>{}, std::optional<std::string>{"content"}}) {
    SCOPED_TRACE(body ? "with a content" : "without content");
    const char* method = body ? "POST" : "GET";
    auto probe = std::get<FetchResult>(fetch(method, "echo?q=1", body, {{"X-Big", "h"}}));
    // The probe's X-Big value is one byte, so the head without that value is head_size(probe) - 1,
    // and room is how long the value may be for the head to reach kMaxRequestHead exactly; one
    // byte more must be refused.
    const std::size_t room = kMaxRequestHead - (head_size(probe) - 1);
    Outcome at_limit = fetch(method, "echo?q=1", body, {{"X-Big", std::string(room, 'h')}});
    auto* r = std::get_if<FetchResult>(&at_limit);
    ASSERT_TRUE(r) << describe(at_limit).substr(0, 200);
    EXPECT_EQ(head_size(*r), kMaxRequestHead);
    EXPECT_EQ(seen(echo(*r), "x-big"), std::vector<std::string>{std::string(room, 'h')});
    Outcome over = fetch(method, "echo?q=1", body, {{"X-Big", std::string(room + 1, 'h')}});
    EXPECT_EQ(std::get<std::string>(over), "Bad Header: request head longer than 524288 bytes");
  }
}

// Takes the content as the exchange hands it over.
struct RecordingSink : ContentSink {
  int heads = 0;
  std::uint16_t status = 0;
  HeaderList headers;
  std::string got;
  std::size_t pieces = 0;
  // heads counts calls, so a redirect chain can be shown to report a single head, the last one.
  void head(std::uint16_t s, const HeaderList& h) override {
    ++heads;
    status = s;
    headers = h;
  }
  void content(std::string_view bytes) override {
    ++pieces;
    got += bytes;
  }
};

TEST_F(RunFetch, ASinkGetsTheLastResponseAsTheResultWouldHoldIt) {
  struct Case {
    const char* method;
    std::string path;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"GET", "status/404?body=gone", {}},
      {"GET", "gzip", {}},
      {"GET", "gzip-big", {}},  // cut at 64 MiB after decoding
      {"GET", "big?mib=70", {}},
      {"GET", "chain/4", {}},  // only the last of five responses
      {"POST", "redirect/307?to=/echo", "data"},
      {"GET", "raw-status/204", {}},
      {"HEAD", "echo", {}},
      {"GET", "raw/trailer", {}},
  };
  // The date field can differ between the two exchanges, so it is removed from both lists before
  // they are compared.
  auto without_date = [](HeaderList h) {
    std::erase_if(h, [](const auto& f) { return f.first == "date"; });
    return h;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case runs once without a sink and once with one. The run with a sink keeps the status
    // but has an empty body, and the sink must hold exactly the plain run's body.
    Outcome plain = fetch(c.method, c.path, c.body);
    RecordingSink sink;
    Outcome sunk = run_fetch({TestHub::url(c.path), c.method, c.body, {}}, hub->options(), &sink);
    auto* p = std::get_if<FetchResult>(&plain);
    auto* r = std::get_if<FetchResult>(&sunk);
    ASSERT_TRUE(p && r) << describe(plain) << " / " << describe(sunk);
    EXPECT_EQ(r->body, "") << "the content went to the sink";
    EXPECT_EQ(sink.heads, 1);
    EXPECT_EQ(sink.status, p->status);
    EXPECT_EQ(r->status, p->status);
    EXPECT_EQ(without_date(sink.headers), without_date(p->headers));
    EXPECT_EQ(sink.got.size(), p->body.size());
    EXPECT_TRUE(sink.got == p->body);
  }
  // A gzip bomb reaches the sink in pieces, never in one go.
  RecordingSink bomb;
  ASSERT_TRUE(std::holds_alternative<FetchResult>(run_fetch({TestHub::url("gzip-big"), "GET", {}, {}}, hub->options(), &bomb)));
  // The decoded body arrives in at least one piece per 256 KiB of FETCH_BODY_LIMIT.
  EXPECT_GE(bomb.pieces, FETCH_BODY_LIMIT / (256 * 1024));
  // A failure after content went to the sink is still the exchange's failure.
  RecordingSink cut;
  Outcome o = run_fetch({TestHub::url("close-mid-body"), "GET", {}, {}}, hub->options(), &cut);
  // Content that reached the sink before the close stays there: the first 100 bytes arrived before
  // the failure.
  EXPECT_EQ(cut.got, std::string(100, 'x'));
  EXPECT_EQ(std::get<std::string>(o), "transfer closed with 900 bytes remaining to read");
}

TEST_F(RunFetch, AStalledHubEndsTheExchangeAfterTheIdleLimit) {
  FetchOptions o = hub->options();
  // With a one-second idle limit, both stalling routes end with the same timeout text, which names
  // the limit in seconds.
  o.idle_limit = std::chrono::seconds(1);
  for (const char* path : {"stall", "stall-head"})
    EXPECT_EQ(std::get<std::string>(fetch("GET", path, {}, {}, o)),
              TestHub::url(path) + ": Network Error: no data received for 1 s: timed out reading response");
}

TEST_F(RunFetch, AGivenUpExchangeEndsWhereverItIs) {
  using Clock = std::chrono::steady_clock;
  auto hub_json = [](const std::string& path) { return echo(std::get<FetchResult>(fetch("GET", path))); };
  auto open_now = [&] { return hub_json("open")["open"].get<int>(); };
  // The paced route is asked for 16 MiB spread over 8000 ms, so it is still sending when the stop
  // comes at 1000 ms.
  const std::size_t paced_size = 16 * 1024 * 1024;
  struct Case {
    const char* what;
    std::string path;
    const char* server;                 // where the hub's name leads
    std::chrono::milliseconds stop_at;  // negative: given up before it starts
    std::chrono::milliseconds within;   // from the stop to the outcome
  };
  const Case cases[] = {
      {"given up before it starts", "echo", "https", -1ms, 100ms},
      {"in the TLS handshake with a server that never speaks", "echo", "silent", 300ms, 1500ms},
      {"waiting for the head", "stall-head", "https", 300ms, 300ms},
      {"in the content, which comes slowly", "paced/unit?n=" + std::to_string(paced_size) + "&ms=8000", "https", 1000ms,
       300ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int served_before = hub_json("count")["served"].get<int>();
    const int open_before = open_now();  // what earlier exchanges left the hub to notice
    std::stop_source stop;
    // A negative stop_at stops the source before run_fetch starts, so no thread is needed, and the
    // time is measured from the call itself.
    if (c.stop_at < 0ms) stop.request_stop();
    std::optional<Clock::time_point> stopped_at;
    std::thread stopper;
    if (c.stop_at >= 0ms)
      stopper = std::thread([&] {
        std::this_thread::sleep_for(c.stop_at);
        // The moment is recorded just before request_stop, so took covers only the exchange's
        // reaction to the stop.
        stopped_at = Clock::now();
        stop.request_stop();
      });
    const auto start = Clock::now();
    Outcome o = run_fetch({TestHub::url(c.path), "GET", {}, {}}, hub->options(c.server), nullptr, stop.get_token());
    const auto ended = Clock::now();
    // Join before stopped_at is read, since the stopper thread writes it.
    if (stopper.joinable()) stopper.join();
    auto* text = std::get_if<std::string>(&o);
    // Giving up has its own category, whatever stage the exchange had reached.
    EXPECT_EQ(text ? *text : describe(o), TestHub::url(c.path) + ": Given Up: the page gave the call up");
    // After an early stop, stopped_at is still empty, and the start of the call is used instead.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - stopped_at.value_or(start));
    EXPECT_LT(took, c.within) << took.count() << " ms after the stop";
    // The connection is closed, on the hub's side too.
    int still_open = open_now();
    // The hub may notice the close a little later, so the open count is polled up to 20 times at
    // 50 ms intervals, one second in all.
    for (int i = 0; i < 20 && still_open > open_before; ++i) {
      std::this_thread::sleep_for(50ms);
      still_open = open_now();
    }
    EXPECT_LE(still_open, open_before);
    if (c.stop_at < 0ms) {
      // Only the count request itself was served, so nothing from the stopped exchange reached the
      // hub.
      EXPECT_EQ(hub_json("count")["served"].get<int>(), served_before + 1) << "nothing reached the hub";
    }
  }
  // The slow content stopped going out when the exchange ended.
  const auto record = hub_json("paced-record/unit");
  EXPECT_GT(record["written"].get<std::size_t>(), 0u);
  // Some bytes went out but less than half of the 16 MiB, so sending stopped when the exchange
  // ended, not when the route ran out.
  EXPECT_LT(record["written"].get<std::size_t>(), paced_size / 2);
}

}  // namespace
