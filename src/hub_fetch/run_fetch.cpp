#include "src/hub_fetch/run_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>

#include "src/hub_fetch/content_decoding.hpp"
#include "src/hub_fetch/fetch_failure.hpp"
#include "src/hub_fetch/fetch_headers.hpp"
#include "src/hub_fetch/http_connection.hpp"
#include "src/hub_fetch/http_response_reader.hpp"
#include "src/hub_fetch/redirect_rule.hpp"
#include "src/hub_fetch/request_head.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct UrlParts {
  std::string scheme, host;
  long port = 0;
  std::string host_line;  // the Host header's value: the port only when it is not the scheme's
  std::string target;     // the request line's path and query
};

std::optional<UrlParts> url_parts(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlParts p;
  char* s = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &s, 0) == CURLUE_OK) p.scheme = s;
  curl_free(s);
  s = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &s, 0) == CURLUE_OK) p.host = s;
  curl_free(s);
  s = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PORT, &s, CURLU_DEFAULT_PORT) == CURLUE_OK) p.port = std::atol(s);
  curl_free(s);
  s = nullptr;
  p.host_line = p.host;
  if (curl_url_get(u.get(), CURLUPART_PORT, &s, CURLU_NO_DEFAULT_PORT) == CURLUE_OK) p.host_line += std::string(":") + s;
  curl_free(s);
  s = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PATH, &s, 0) == CURLUE_OK) p.target = s;
  curl_free(s);
  s = nullptr;
  if (curl_url_get(u.get(), CURLUPART_QUERY, &s, 0) == CURLUE_OK) p.target += std::string("?") + s;
  curl_free(s);
  return p;
}

// The response to one request as it is read: its head decides whether it is the result, and
// its content goes through the decoders of its codings and up to the limit, to the sink or the
// body.
struct Transfer {
  Transfer(std::string_view request_method, int redirects_followed, ContentSink* content_sink,
           const std::string& request_url)
      : reader(request_method == "HEAD"),
        method(request_method),
        followed(redirects_followed),
        sink(content_sink),
        page_url(request_url) {}

  HttpResponseReader reader;
  std::string_view method;
  int followed = 0;
  ContentSink* sink = nullptr;
  const std::string& page_url;
  RedirectStep step;
  bool stop_sending = false;
  ContentDecoding decoding;
  std::optional<std::string> content_failure;
  std::string body;        // the last response's content, when there is no sink
  std::size_t read = 0;    // content bytes so far, after decoding
  bool capped = false;

  bool last() const { return step.kind == RedirectStep::result; }
  bool carries_content() const {
    const int s = reader.head().status();
    return last() && method != "HEAD" && s != 204 && s != 304;
  }
  bool finished() const {
    const auto phase = reader.phase();
    return phase == HttpResponseReader::Phase::done || phase == HttpResponseReader::Phase::failed || capped ||
           content_failure;
  }

  void take(std::string_view bytes) {
    const auto emit = [this](std::string_view piece) { content(piece); };
    while (!bytes.empty() && !finished()) {
      const bool in_head = reader.phase() == HttpResponseReader::Phase::head;
      bytes.remove_prefix(reader.feed(bytes, emit));
      if (in_head && reader.phase() != HttpResponseReader::Phase::head &&
          reader.phase() != HttpResponseReader::Phase::failed)
        head_done();
    }
  }

  void head_done() {
    const ResponseHead& head = reader.head();
    step = redirect_step(head.status(), method, head.first("location").has_value(), followed);
    // An answer that refuses the request before its content is all out ends the sending.
    if (head.status() >= 300) stop_sending = true;
    // The content that is kept is undone from its codings; a redirect's is read as it comes and
    // dropped. Coded bytes never pass for the content: a coding that cannot be undone ends the
    // exchange.
    if (carries_content()) {
      for (const auto& coding : reader.transfer_codings()) {
        if (auto refusal = decoding.add_transfer_coding(coding)) {
          content_failure = failure_text(page_url, FailureKind::bad_header, *refusal);
          return;
        }
      }
      if (head.gzip_coded()) decoding.add_gzip_content_coding();
    }
    if (sink && last()) {
      sink->head(static_cast<std::uint16_t>(head.status()), head.result_headers());
    } else if (carries_content() && decoding.empty()) {
      // The size the hub announces, when it is plain: one buffer, no growing copies.
      if (auto length = reader.announced_length())
        body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, FETCH_BODY_LIMIT)));
    }
  }

  void content(std::string_view raw) {
    const std::size_t room = FETCH_BODY_LIMIT - read;
    if (!decoding.empty()) {
      if (!decoding.feed(raw, room, [this](std::string_view piece) { deliver(piece); }))
        content_failure = decoding.error();
    } else {
      deliver(raw.substr(0, std::min(raw.size(), room)));
    }
    // What lies beyond the limit is not read at all.
    if (read >= FETCH_BODY_LIMIT) capped = true;
  }

  void deliver(std::string_view bytes) {
    read += bytes.size();
    // A redirect's content and one that no status allows are read, not kept.
    if (!carries_content() || bytes.empty()) return;
    if (sink)
      sink->content(bytes);
    else
      body.append(bytes);
  }
};

std::string given_up_text(const std::string& page_url) {
  return failure_text(page_url, FailureKind::given_up, "the page gave the call up");
}

std::string idle_text(const std::string& page_url, std::chrono::milliseconds idle_limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(idle_limit).count();
  return failure_text(page_url, FailureKind::network_error, "no data received for " + std::to_string(seconds) + " s",
                      "timed out reading response");
}

// Sends the request and reads its response at the same time, so that an answer that comes
// early is taken in. Nothing moving for the idle limit ends it, and so does a give-up. A failure
// comes back as text.
std::optional<std::string> exchange(HttpConnection& connection, const RequestBytes& request, Transfer& t,
                                    const std::string& page_url, const UrlParts& url,
                                    std::chrono::milliseconds idle_limit, const std::stop_token& given_up) {
  constexpr std::size_t kReadSize = 256 * 1024;
  constexpr std::size_t kSendSize = 256 * 1024;
  const std::string_view parts[] = {request.head, request.body, request.end};
  std::size_t part = 0, at = 0;
  const auto sending = [&] {
    while (part < std::size(parts) && at == parts[part].size()) {
      ++part;
      at = 0;
    }
    return part < std::size(parts) && !t.stop_sending;
  };
  const auto io_failure = [&] {
    const auto& f = connection.failure();
    return transfer_failure_text({f.code, page_url, url.host, url.port, f.os_errno, f.message,
                                  t.reader.head().status_read(),
                                  t.reader.phase() != HttpResponseReader::Phase::head});
  };
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);
  auto last_moved = Clock::now();
  while (!t.finished()) {
    if (given_up.stop_requested()) return given_up_text(page_url);
    bool moved = false;
    std::size_t n = 0;
    switch (connection.recv(buffer.get(), kReadSize, n)) {
      case HttpConnection::Io::ok:
        moved = true;
        t.take(std::string_view(buffer.get(), n));
        break;
      case HttpConnection::Io::closed:
        moved = true;
        t.reader.end_of_stream();
        break;
      case HttpConnection::Io::failed:
        return io_failure();
      case HttpConnection::Io::again:
        break;
    }
    if (t.finished()) break;
    if (sending()) {
      // A piece of the same place and size until it goes: TLS wants a write repeated as it was.
      const std::size_t size = std::min(kSendSize, parts[part].size() - at);
      switch (connection.send(parts[part].data() + at, size, n)) {
        case HttpConnection::Io::ok:
          at += n;
          moved = moved || n > 0;
          break;
        case HttpConnection::Io::failed:
          // With the answer's head in, what is left to send no longer matters.
          if (t.reader.phase() == HttpResponseReader::Phase::head) return io_failure();
          t.stop_sending = true;
          break;
        default:
          break;
      }
    }
    const auto now = Clock::now();
    if (moved) {
      last_moved = now;
      continue;
    }
    if (now - last_moved >= idle_limit) return idle_text(page_url, idle_limit);
    connection.wait(sending(), std::chrono::duration_cast<std::chrono::milliseconds>(idle_limit - (now - last_moved)) +
                                   std::chrono::milliseconds(1));
  }
  if (t.reader.phase() == HttpResponseReader::Phase::failed)
    return t.reader.failed_in_head() ? page_url + ": " + t.reader.failure() : t.reader.failure();
  if (t.content_failure) return *t.content_failure;
  if (t.decoding.truncated() && !t.capped) return std::string("unexpected end of file");
  return std::nullopt;
}

}  // namespace

std::variant<FetchResult, std::string> run_fetch(FetchRequest request, const FetchOptions& options,
                                                 ContentSink* sink, std::stop_token given_up) {
  // A method with a blank or a line break would let the page write its own request line.
  if (!is_http_token(request.method))
    return failure_text(FailureKind::bad_method, "invalid HTTP method '" + request.method + "'");
  auto checked = request_headers(request.headers);
  if (auto* failure = std::get_if<std::string>(&checked)) return *failure;
  HeaderList headers = std::move(std::get<HeaderList>(checked));

  // Parsed as a client parses an address: a blank or a letter beyond ASCII is percent-encoded.
  std::string url = resolve_location(request.url, request.url).value_or(request.url);

  std::string method = request.method;
  std::optional<std::string> body = std::move(request.body);
  for (int followed = 0;; ++followed) {
    // Before every request: a call may wait for a pool thread long after the page gave it up.
    if (given_up.stop_requested()) return given_up_text(request.url);
    const std::string scheme = url_scheme(url);
    if (scheme != "http" && scheme != "https") return failure_text(request.url, FailureKind::unknown_scheme);
    const auto parts = url_parts(url);
    if (!parts) return failure_text(request.url, FailureKind::bad_url);
    const RequestBytes out = request_bytes(method, parts->target, parts->host_line, headers, body);
    // Checked before anything is sent; a redirect's location is too short to matter.
    if (followed == 0 && out.head_size > kMaxRequestHead)
      return failure_text(FailureKind::bad_header,
                          "request head longer than " + std::to_string(kMaxRequestHead) + " bytes");

    HttpConnection connection;
    if (!connection.usable())
      return failure_text(request.url, FailureKind::network_error, "", "could not create the HTTP client");
    if (!connection.open(url, options, given_up)) {
      if (given_up.stop_requested()) return given_up_text(request.url);
      const auto& f = connection.failure();
      if (f.idle) return idle_text(request.url, options.idle_limit);
      return transfer_failure_text({f.code, request.url, parts->host, parts->port, f.os_errno, f.message});
    }
    Transfer t(method, followed, sink, request.url);
    std::optional<std::string> failure;
    {
      // A give-up from another thread closes the connection under the exchange, which wakes it.
      std::stop_callback close_now(given_up, [&connection] { connection.interrupt(); });
      failure = exchange(connection, out, t, request.url, *parts, options.idle_limit, given_up);
    }
    // What a closed connection made of the exchange is no outcome of it.
    if (given_up.stop_requested()) return given_up_text(request.url);
    if (failure) return *failure;

    if (t.step.kind == RedirectStep::too_many)
      return failure_text(request.url, FailureKind::too_many_redirects,
                          "reached max redirects (" + std::to_string(kMaxRedirects + 1) + ")");
    if (t.step.kind == RedirectStep::result) {
      FetchResult result;
      result.status = static_cast<std::uint16_t>(t.reader.head().status());
      result.headers = t.reader.head().result_headers();
      result.body = std::move(t.body);
      return result;
    }
    const std::string location = *t.reader.head().first("location");
    auto next = resolve_location(url, location);
    if (!next) return failure_text(request.url, FailureKind::bad_url, "Bad redirection: " + location);
    url = std::move(*next);
    method = t.step.method;
    body.reset();
    drop_redirect_headers(headers);
  }
}
