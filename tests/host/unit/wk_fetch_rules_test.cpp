// The pure rules of the hub fetch command: arguments, the address check, the answer's text,
// Base64, redirects, the request's bytes and failure texts.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "shell/json_string.hpp"

#include <random>
#include <string>
#include <vector>

#include "hub_base_url.hpp"
#include "src/hub_fetch/base64.hpp"
#include "src/hub_fetch/decode_fetch_args.hpp"
#include "src/hub_fetch/fetch_failure.hpp"
#include "src/hub_fetch/fetch_result_json.hpp"
#include "src/hub_fetch/hub_address.hpp"
#include "src/hub_fetch/redirect_rule.hpp"
#include "src/hub_fetch/request_head.hpp"

namespace {

using nlohmann::json;
// The hub's base address as text; every allowed address in these tests is built from it.
const std::string kHub(HUB_BASE_URL);

// Returns the failure text that decode_fetch_args gives for args, or "(decoded)" when it yields a
// request, so a case that wrongly decodes shows up as a readable mismatch.
std::string args_failure(const json& args) {
  auto r = decode_fetch_args(args);
  auto* text = std::get_if<std::string>(&r);
  return text ? *text : "(decoded)";
}

// Each text is the prefix, the argument's name, the command part and then the reason, e.g. a
// missing url reads "invalid args `url` for command `wk_fetch`: command wk_fetch missing required
// key url".
TEST(DecodeFetchArgs, FailureTexts) {
  const std::string pre = "invalid args `";
  const std::string cmd = "` for command `wk_fetch`: ";
  struct Case {
    json args;
    std::string text;
  };
  // Keys are matched by exact case ("URL" counts as a missing url), and a bytes payload or a
  // top-level array fails on url. Floating numbers keep a fraction in the text, so 2.0 shows as
  // `2.0` and 1e21 is written out in full with ".0".
  const Case cases[] = {
      {json::binary({1, 2, 3}), pre + "url" + cmd + "command wk_fetch expected a value for key url but the IPC call used a bytes payload"},
      {json::object(), pre + "url" + cmd + "command wk_fetch missing required key url"},
      {json::array(), pre + "url" + cmd + "command wk_fetch missing required key url"},
      {{{"method", "GET"}}, pre + "url" + cmd + "command wk_fetch missing required key url"},
      {{{"url", kHub}}, pre + "method" + cmd + "command wk_fetch missing required key method"},
      {{{"URL", kHub}, {"method", "GET"}}, pre + "url" + cmd + "command wk_fetch missing required key url"},
      {{{"url", nullptr}}, pre + "url" + cmd + "invalid type: null, expected a string"},
      {{{"url", true}}, pre + "url" + cmd + "invalid type: boolean `true`, expected a string"},
      {{{"url", 5}}, pre + "url" + cmd + "invalid type: integer `5`, expected a string"},
      {{{"url", -5}}, pre + "url" + cmd + "invalid type: integer `-5`, expected a string"},
      {{{"url", 1.5}}, pre + "url" + cmd + "invalid type: floating point `1.5`, expected a string"},
      {json::parse(R"({"url": 2.0})"), pre + "url" + cmd + "invalid type: floating point `2.0`, expected a string"},
      {json::parse(R"({"url": 1e21})"), pre + "url" + cmd + "invalid type: floating point `1000000000000000000000.0`, expected a string"},
      // Whole numbers past the 64-bit integers, as the page's bridge writes them: still integers.
      {json::parse(R"({"url": 100000000000000000000})"), pre + "url" + cmd + "invalid type: integer `100000000000000000000`, expected a string"},
      {json::parse(R"({"url": -100000000000000000000})"), pre + "url" + cmd + "invalid type: integer `-100000000000000000000`, expected a string"},
      {json::parse(R"({"url": 18446744073709552000})"), pre + "url" + cmd + "invalid type: integer `18446744073709552000`, expected a string"},
      {json::parse(R"({"url": 18446744073709551615})"), pre + "url" + cmd + "invalid type: integer `18446744073709551615`, expected a string"},
      {{{"url", json::array()}}, pre + "url" + cmd + "invalid type: sequence, expected a string"},
      {{{"url", json::object()}}, pre + "url" + cmd + "invalid type: map, expected a string"},
      {{{"url", kHub}, {"method", false}}, pre + "method" + cmd + "invalid type: boolean `false`, expected a string"},
      {{{"url", kHub}, {"method", "GET"}, {"body", 0}}, pre + "body" + cmd + "invalid type: integer `0`, expected a string"},
      {{{"url", kHub}, {"method", "GET"}, {"body", json::object()}}, pre + "body" + cmd + "invalid type: map, expected a string"},
      {{{"url", kHub}, {"method", "GET"}, {"headers", json::array()}}, pre + "headers" + cmd + "invalid type: sequence, expected a map"},
      {{{"url", kHub}, {"method", "GET"}, {"headers", "a: b"}},
       pre + "headers" + cmd + "invalid type: string \"a: b\", expected a map"},
      {{{"url", kHub}, {"method", "GET"}, {"headers", "q\"\\\n\t\x01"}},
       pre + "headers" + cmd + "invalid type: string \"q\\\"\\\\\\n\\t\\u{1}\", expected a map"},
      {{{"url", kHub}, {"method", "GET"}, {"headers", {{"x-a", 7}}}}, pre + "headers" + cmd + "invalid type: integer `7`, expected a string"},
      {{{"url", kHub}, {"method", "GET"}, {"headers", {{"x-a", nullptr}}}}, pre + "headers" + cmd + "invalid type: null, expected a string"},
      // The first failing argument decides, and decoding comes before the address check.
      {{{"url", 1}, {"method", 2}, {"body", 3}, {"headers", 4}}, pre + "url" + cmd + "invalid type: integer `1`, expected a string"},
      {{{"url", "https://elsewhere.example/"}, {"method", 2}, {"headers", 4}}, pre + "method" + cmd + "invalid type: integer `2`, expected a string"},
      {{{"url", "https://elsewhere.example/"}, {"method", "GET"}, {"body", 3}, {"headers", 4}}, pre + "body" + cmd + "invalid type: integer `3`, expected a string"},
      {{{"url", "https://elsewhere.example/"}, {"method", "GET"}, {"headers", json::array()}}, pre + "headers" + cmd + "invalid type: sequence, expected a map"},
  };
  // The dumped arguments name the failing case.
  for (const auto& c : cases) EXPECT_EQ(args_failure(c.args), c.text) << c.args.dump();
}

// Unknown keys such as "extra" are ignored, an empty body counts as present rather than absent,
// and headers keep their given order and case.
TEST(DecodeFetchArgs, Requests) {
  auto full = std::get<FetchRequest>(decode_fetch_args(
      {{"url", kHub + "api/x"}, {"method", "POST"}, {"body", ""}, {"headers", {{"X-A", "1"}, {"b", "2"}}}, {"extra", 1}}));
  EXPECT_EQ(full.url, kHub + "api/x");
  EXPECT_EQ(full.method, "POST");
  EXPECT_EQ(full.body, std::optional<std::string>(""));
  EXPECT_EQ(full.headers, (HeaderList{{"X-A", "1"}, {"b", "2"}}));
  // Null body and headers decode as absent, and an empty url and method pass decoding: decoding
  // checks types only, and the address rule is a separate step.
  auto bare = std::get<FetchRequest>(decode_fetch_args({{"url", ""}, {"method", ""}, {"body", nullptr}, {"headers", nullptr}}));
  EXPECT_EQ(bare.url, "");
  EXPECT_EQ(bare.body, std::nullopt);
  EXPECT_TRUE(bare.headers.empty());
}

TEST(HubAddress, PrefixCheck) {
  const std::string host = kHub.substr(8, 37);
  std::string upper_host = host;
  // An upper-case copy of the host, which shows that the check compares bytes and does not fold
  // case.
  for (char& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string url;
    bool allowed;
  };
  // The rule is a plain prefix match on the full base, so anything after it passes, dot segments
  // and encoded ones included. A changed scheme, case or port, a user part, a longer host, a
  // leading blank or the base cut to 45 bytes all fail.
  const Case cases[] = {
      {kHub, true},
      {kHub + "api/fn?x=1", true},
      {kHub + "../../elsewhere", true},  // dot segments: the request still goes to the hub
      {kHub + "%2e%2e/x", true},
      {kHub.substr(0, 45), false},
      {"", false},
      {"https://" + upper_host + "/", false},
      {"HTTPS://" + host + "/", false},
      {"http://" + host + "/", false},
      {"https://" + host + ":443/", false},
      {"https://user@" + host + "/", false},
      {"https://" + host + ".evil.example/", false},
      {" " + kHub, false},
      {"https://elsewhere.example/", false},
  };
  // Ties the byte counts above to the configured base, so a base of another length breaks the
  // build rather than the substr arithmetic.
  static_assert(HUB_BASE_URL.size() == 46);
  EXPECT_EQ(host.size(), 37u);
  for (const auto& c : cases) EXPECT_EQ(is_hub_address(c.url), c.allowed) << c.url;
}

TEST(FetchResultJson, Escapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"\"", "\"\\\"\""},
      {"\\", "\"\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\0\x01\x07\x0b\x0e\x1f", 6), "\"\\u0000\\u0001\\u0007\\u000b\\u000e\\u001f\""},
      {"/a/b", "\"/a/b\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\x7f", "\"\x7f\""},
      {" ~", "\" ~\""},
  };
  for (const auto& c : cases) {
    std::string out;
    shell::append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(FetchResultJson, Layout) {
  // The body goes out as Base64 ("hi" gives "aGk="), header values are escaped, and header order
  // is kept.
  FetchResult r{404, {{"content-type", "text/plain"}, {"x-q", "a\"b"}}, "hi"};
  EXPECT_EQ(fetch_result_json(r), R"({"status":404,"headers":{"content-type":"text/plain","x-q":"a\"b"},"body":"aGk="})");
  EXPECT_EQ(fetch_result_json(FetchResult{200, {}, ""}), R"({"status":200,"headers":{},"body":""})");
  // A status outside the HTTP range is written as given.
  EXPECT_EQ(fetch_result_json(FetchResult{7, {}, ""}), R"({"status":7,"headers":{},"body":""})");
}

TEST(FetchResultJson, WrittenInPiecesAsWhole) {
  // Contents cut at every kind of place: the text is the one written at once, whatever the cuts.
  std::string bytes;
  // Takes i*131+7 mod 256; since 131 is odd, each run of 256 consecutive i gives every byte value
  // once, so the content mixes all byte values.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 131 + 7) & 0xff);
  const HeaderList headers{{"content-type", "a\"b"}};
  // Each list gives the sizes handed to content() in turn, and a size larger than what is left is
  // shortened. The rest goes in one last call: {1000,1,1999} on 3000 bytes uses all three sizes
  // and leaves 0 bytes for that call.
  const std::vector<std::vector<std::size_t>> cuts = {
      {}, {0}, {1}, {2}, {3}, {1, 1, 1}, {2, 2, 2, 2}, {1, 3, 5, 7}, {4, 1}, {1000, 1, 1999}, {2999}, {1, 2998},
  };
  for (const auto& sizes : cuts) {
    // Totals of 0, 1 and 2 leave most cuts unused or shortened, which tests Base64 groups that are
    // only partly filled and held across calls.
    for (std::size_t total : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3000}}) {
      const std::string content = bytes.substr(0, total);
      FetchResultJsonWriter w(201, headers);
      std::string taken;
      std::size_t at = 0;
      for (std::size_t n : sizes) {
        // Once the content is used up the remaining sizes are skipped, so no empty piece is fed
        // inside the loop.
        if (at >= content.size()) break;
        n = std::min(n, content.size() - at);
        w.content(std::string_view(content).substr(at, n));
        at += n;
        // take() drains what the writer has ready; an incomplete Base64 group must stay held until
        // more content comes or finish() is called.
        taken += w.take();  // what went ahead so far
      }
      // The rest, possibly empty, is fed, and then finish() writes the pending bytes and the
      // closing text; joined to the taken pieces, it must equal the all-at-once text.
      w.content(std::string_view(content).substr(at));
      EXPECT_EQ(taken + w.finish(), fetch_result_json(FetchResult{201, headers, content}))
          << "content of " << total << " bytes";
    }
  }
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"}, {std::string(1, '\0'), "AA=="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
  // Long input: no line breaks, and the chunks join.
  std::string big(3 * (1 << 24) + 1, 'a');
  // The input is 3 * 2^24 + 1 = 50331649 bytes, so the output is 4 * 16777217 = 67108868
  // characters. The tail shows the last whole group "aaa" as "YWFh", then the single leftover "a"
  // padded as "YQ==".
  std::string enc = base64(big);
  EXPECT_EQ(enc.size(), 4 * ((big.size() + 2) / 3));
  EXPECT_EQ(enc.find('\n'), std::string::npos);
  EXPECT_EQ(enc.substr(enc.size() - 8), "YWFhYQ==");
  std::string appended = "x";
  // append_base64 adds to the existing text rather than replacing it.
  append_base64(appended, "foo");
  EXPECT_EQ(appended, "xZm9v");
}

// The word-wide encoder against OpenSSL's, on every length around its steps and every byte value.
TEST(Base64, MatchesOpenSslOnEveryLengthAndByte) {
  // The fixed seed gives the same random bytes on every run.
  std::mt19937 rng(7);
  std::string bytes(70'000, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  // The first 256 bytes are overwritten with the values 0 to 255, so inputs read from offsets 0
  // and 1 cover every byte value.
  for (int b = 0; b < 256; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<char>(b);
  const auto openssl = [](std::string_view in) {
    // One extra byte makes room for the NUL that EVP_EncodeBlock writes; its return value, the
    // length without that NUL, trims the string.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                        reinterpret_cast<const unsigned char*>(in.data()),
                                                        static_cast<int>(in.size()))));
    return out;
  };
  // Lengths 0 to 40 hit each remainder mod 3 many times. They are read at offset 0, at the odd
  // offset 1, and at 250, where the last known bytes meet the random ones.
  for (std::size_t n = 0; n <= 40; ++n)
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{250}}) {
      const std::string_view in = std::string_view(bytes).substr(at, n);
      EXPECT_EQ(base64(in), openssl(in)) << n << " bytes from " << at;
    }
  // EXPECT_TRUE prints only the expression on a mismatch, not two texts of 93336 characters each
  // for the 70000-byte input.
  EXPECT_TRUE(base64(bytes) == openssl(bytes));
}

// Each case gives the status, the method, whether a Location came, how many redirects were already
// followed, and the expected step and next method.
TEST(RedirectRule, Table) {
  struct Case {
    int status;
    const char* method;
    bool location;
    int followed;
    RedirectStep::Kind kind;
    const char* next;
  };
  using K = RedirectStep::Kind;
  // 301 keeps GET and HEAD. 302 and 303 send GET for the other methods shown, lower-case ones
  // included. 307 and 308 follow only the exact-case methods shown and keep them. At four followed
  // steps, 302 with a Location and 304 or 398 without one give too_many, while 399 stays a result.
  const Case cases[] = {
      {200, "GET", true, 0, K::result, ""},
      {301, "GET", true, 0, K::follow, "GET"},
      {301, "HEAD", true, 0, K::follow, "HEAD"},
      {302, "POST", true, 0, K::follow, "GET"},
      {302, "post", true, 0, K::follow, "GET"},  // case-sensitive: not GET, so it becomes GET
      {303, "PUT", true, 3, K::follow, "GET"},
      {303, "head", true, 0, K::follow, "GET"},
      {307, "GET", true, 0, K::follow, "GET"},
      {307, "OPTIONS", true, 0, K::follow, "OPTIONS"},
      {308, "TRACE", true, 0, K::follow, "TRACE"},
      {307, "POST", true, 0, K::result, ""},
      {308, "get", true, 0, K::result, ""},
      {300, "GET", true, 0, K::result, ""},
      {304, "GET", true, 0, K::result, ""},
      {305, "GET", true, 0, K::result, ""},
      {306, "GET", true, 0, K::result, ""},
      {309, "GET", true, 0, K::result, ""},
      {398, "GET", true, 0, K::result, ""},
      {399, "GET", true, 4, K::result, ""},
      {302, "GET", false, 0, K::result, ""},
      {302, "GET", true, 4, K::too_many, ""},
      {304, "GET", false, 4, K::too_many, ""},
      {398, "GET", false, 4, K::too_many, ""},
  };
  for (const auto& c : cases) {
    auto step = redirect_step(c.status, c.method, c.location, c.followed);
    EXPECT_EQ(step.kind, c.kind) << c.status << " " << c.method << " " << c.followed;
    // The next method is only checked for steps that follow.
    if (c.kind == K::follow) {
      EXPECT_EQ(step.method, c.next) << c.status << " " << c.method;
    }
  }
}

TEST(RedirectRule, ResolvesLocations) {
  // A base with path segments and a query shows which parts each relative reference replaces.
  const std::string base = kHub + "api/a/b?q=1";
  EXPECT_EQ(resolve_location(base, "/x"), kHub + "x");
  EXPECT_EQ(resolve_location(base, "c"), kHub + "api/a/c");
  EXPECT_EQ(resolve_location(base, "../c?z"), kHub + "api/c?z");
  // A scheme-relative reference takes the base's https scheme. Absolute references pass unchanged
  // whatever their scheme or port, and one that cannot be parsed gives nullopt.
  EXPECT_EQ(resolve_location(base, "//other.example/p"), "https://other.example/p");
  EXPECT_EQ(resolve_location(base, "http://other.example:8080/"), "http://other.example:8080/");
  EXPECT_EQ(resolve_location(base, "ftp://files.example/f"), "ftp://files.example/f");
  EXPECT_EQ(resolve_location(base, "http://[bad"), std::nullopt);
  // An empty reference is this address, less its fragment.
  EXPECT_EQ(resolve_location(base, ""), base);
  EXPECT_EQ(resolve_location(base + "#frag", ""), base);
  // Other schemes stand as they are, to be refused by name.
  EXPECT_EQ(resolve_location(base, "javascript:alert(1)"), "javascript:alert(1)");
  // The scheme keeps the case it was written in ("DATA:"), and the blanks inside such an address
  // are not encoded.
  EXPECT_EQ(resolve_location(base, "DATA:text/html,<b>x y</b>"), "DATA:text/html,<b>x y</b>");
  // Blanks, control characters and bytes beyond ASCII are percent-encoded; a blank is never "+".
  EXPECT_EQ(resolve_location(base, "?x=a b+c"), kHub + "api/a/b?x=a%20b+c");
  EXPECT_EQ(resolve_location(base, "/p q/caf\xc3\xa9\t"), kHub + "p%20q/caf%C3%A9%09");
  // The base is encoded too when the reference repeats it.
  EXPECT_EQ(resolve_location(kHub + "a b?c d", kHub + "a b?c d"), kHub + "a%20b?c%20d");
}

TEST(RequestBytes, AsTheyGoOut) {
  // The request line and the Host line for the target and host passed to request_bytes below.
  const std::string start = "GET /p?q=1 HTTP/1.1\r\nHost: hub.example:8443\r\n";
  // The User-Agent and Accept lines that are added when the page's headers name neither.
  const std::string defaults = "User-Agent: " + user_agent() + "\r\nAccept: */*\r\n";
  struct Case {
    const char* what;
    const char* method;
    HeaderList headers;
    std::optional<std::string> body;
    std::string bytes;
  };
  // The order is defaults, the page's headers, Accept-Encoding: gzip unless the page set it or
  // asked for a Range, and Content-Length last when there is a body. Header names are matched
  // without case. A chunked Transfer-Encoding, in any case, sends one chunk with a hex length (17
  // bytes give "11") and no length. An empty body gets only the "0" chunk, no body gets no chunk
  // lines, and another coding keeps Content-Length.
  const Case cases[] = {
      {"no headers, no content", "GET", {}, {}, start + defaults + "Accept-Encoding: gzip\r\n\r\n"},
      {"a content and its length, last", "POST", {{"Content-Type", "text/plain"}}, "abc",
       "POST /p?q=1 HTTP/1.1\r\nHost: hub.example:8443\r\n" + defaults +
           "Content-Type: text/plain\r\nAccept-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc"},
      {"an empty content has length 0", "GET", {}, "", start + defaults + "Accept-Encoding: gzip\r\nContent-Length: 0\r\n\r\n"},
      {"the page's own User-Agent, Accept and Accept-Encoding, in its order; an empty value", "GET",
       {{"accept", "text/plain"}, {"X-Empty", ""}, {"USER-AGENT", "page/1"}, {"Accept-Encoding", "identity"}}, {},
       start + "accept: text/plain\r\nX-Empty:\r\nUSER-AGENT: page/1\r\nAccept-Encoding: identity\r\n\r\n"},
      {"a range: no gzip asked for", "GET", {{"Range", "bytes=0-1"}}, {}, start + defaults + "Range: bytes=0-1\r\n\r\n"},
      {"a value of blanks goes as it is", "GET", {{"X-Blank", " "}}, {}, start + defaults + "X-Blank:  \r\nAccept-Encoding: gzip\r\n\r\n"},
      {"the page asks for chunks: one chunk, no length", "POST", {{"Transfer-Encoding", "Chunked"}}, "abcdefghijklmnopq",
       "POST /p?q=1 HTTP/1.1\r\nHost: hub.example:8443\r\n" + defaults +
           "Transfer-Encoding: Chunked\r\nAccept-Encoding: gzip\r\n\r\n11\r\nabcdefghijklmnopq\r\n0\r\n\r\n"},
      {"chunks of an empty content", "PUT", {{"Transfer-Encoding", "chunked"}}, "",
       "PUT /p?q=1 HTTP/1.1\r\nHost: hub.example:8443\r\n" + defaults +
           "Transfer-Encoding: chunked\r\nAccept-Encoding: gzip\r\n\r\n0\r\n\r\n"},
      {"chunks asked for, but no content", "GET", {{"Transfer-Encoding", "chunked"}}, {},
       start + defaults + "Transfer-Encoding: chunked\r\nAccept-Encoding: gzip\r\n\r\n"},
      {"another transfer coding: the length stays", "GET", {{"Transfer-Encoding", "gzip"}}, "x",
       start + defaults + "Transfer-Encoding: gzip\r\nAccept-Encoding: gzip\r\nContent-Length: 1\r\n\r\nx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The result comes in three pieces: the head, a view of the body and the trailing text.
    // Joined, they give the bytes as sent.
    const RequestBytes out = request_bytes(c.method, "/p?q=1", "hub.example:8443", c.headers, c.body);
    EXPECT_EQ(out.head + std::string(out.body) + out.end, c.bytes);
    // head_size counts up to and including the blank line, even when a chunk-size line follows it
    // in head.
    EXPECT_EQ(out.head_size, c.bytes.find("\r\n\r\n") + 4);
  }
  // A large content is sent from where it lies, after the head, not copied into it.
  const std::optional<std::string> large(std::in_place, 100 * 1024, 'c');
  const RequestBytes out = request_bytes("POST", "/", "h", {{"Transfer-Encoding", "chunked"}}, large);
  // The same data pointer shows that the body view points into the caller's string, which
  // therefore has to outlive out.
  EXPECT_EQ(out.body.data(), large->data());
  EXPECT_EQ(out.body.size(), large->size());
  EXPECT_TRUE(out.head.ends_with("\r\n\r\n19000\r\n"));
  EXPECT_EQ(out.end, "\r\n0\r\n\r\n");
}

// Texts take the form "url: Kind: detail", where the kind follows the curl code and the detail
// comes from the OS error number or the message.
TEST(FetchFailure, TextsPerKind) {
  const std::string u = kHub + "api/x";
  struct Case {
    TransferFailure f;
    std::string text;
  };
  // A nonzero sixth field is written as its system text with "(os error N)". A timeout ignores the
  // message. The first trailing true turns a weird reply or out-of-memory into a header failure.
  // The second marks a head already received, so only the detail remains.
  const Case cases[] = {
      {{CURLE_COULDNT_RESOLVE_HOST, u, "hub.example", 443, 0, "Could not resolve host: hub.example"},
       u + ": Dns Failed: resolve dns name 'hub.example:443': Could not resolve host: hub.example"},
      {{CURLE_COULDNT_CONNECT, u, "h", 443, 111, "Failed to connect"}, u + ": Connection Failed: Connect error: Connection refused (os error 111)"},
      {{CURLE_OPERATION_TIMEDOUT, u, "h", 443, 0, "Connection timed out after 30001 ms"}, u + ": Connection Failed: Connect error: connection timed out"},
      {{CURLE_PEER_FAILED_VERIFICATION, u, "h", 443, 0, "SSL certificate problem: self-signed certificate"},
       u + ": Connection Failed: tls connection init failed: SSL certificate problem: self-signed certificate"},
      {{CURLE_SSL_CONNECT_ERROR, u, "h", 443, 0, "handshake failure"}, u + ": Connection Failed: tls connection init failed: handshake failure"},
      {{CURLE_WEIRD_SERVER_REPLY, u, "h", 443, 0, "Unsupported HTTP version in response"}, u + ": Bad Status: Unsupported HTTP version in response"},
      {{CURLE_WEIRD_SERVER_REPLY, u, "h", 443, 0, "Header without colon", true}, u + ": Bad Header: Header without colon"},
      {{CURLE_UNSUPPORTED_PROTOCOL, u, "h", 443, 0, "Received HTTP/0.9 when not allowed"}, u + ": Bad Status: Received HTTP/0.9 when not allowed"},
      {{CURLE_RECV_ERROR, u, "h", 443, 104, "Recv failure"}, u + ": Network Error: Connection reset by peer (os error 104)"},
      {{CURLE_SEND_ERROR, u, "h", 443, 32, "Send failure"}, u + ": Network Error: Broken pipe (os error 32)"},
      {{CURLE_GOT_NOTHING, u, "h", 443, 0, "Empty reply from server"}, u + ": Network Error: Empty reply from server"},
      {{CURLE_OUT_OF_MEMORY, u, "h", 443, 0, "", true}, u + ": Network Error: header field longer than 102400 bytes"},
      {{CURLE_SSL_SHUTDOWN_FAILED, u, "h", 443, 0, ""}, u + ": Network Error: Failed to shut down the SSL connection"},
      // Once the head is in, a failure is one of reading the content, in its own words.
      {{CURLE_RECV_ERROR, u, "h", 443, 104, "Recv failure", true, true}, "Connection reset by peer (os error 104)"},
      {{CURLE_PARTIAL_FILE, u, "h", 443, 0, "transfer closed with 5 bytes remaining to read", true, true},
       "transfer closed with 5 bytes remaining to read"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer_failure_text(c.f), c.text);
  // An empty url drops the "url: " prefix, and an empty detail leaves just the kind.
  EXPECT_EQ(failure_text("", FailureKind::bad_header, "invalid header 'a: b'", ""), "Bad Header: invalid header 'a: b'");
  EXPECT_EQ(failure_text(u, FailureKind::unknown_scheme, "", ""), u + ": Unknown Scheme");
}

}  // namespace
