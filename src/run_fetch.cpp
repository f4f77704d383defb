/*
 * Runs one HTTP/1.1 exchange on libcurl and follows redirects itself, one loop round per response.
 * Each round checks and splits the URL, builds the header list, resets and configures a single
 * easy handle, and performs with a fresh Transfer. on_header, on_body and on_progress all write
 * into that Transfer: the first decides the redirect step once the head is in, the second decodes
 * gzip and caps content at FETCH_BODY_LIMIT, and the third ends a transfer that stays idle. After
 * perform, the failures are tested in a fixed order. Then the loop either returns the response or
 * moves on to its Location.
 */
#include "src/run_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "src/fetch_failure.hpp"
#include "src/fetch_headers.hpp"
#include "src/gzip_decoder.hpp"
#include "src/redirect_rule.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// What one round needs from a URL: host and port for failure texts, and host_line and target for
// the request head.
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
  if (curl_url_get(u.get(), CURLUPART_PORT, &s, 0) == CURLUE_OK) p.host_line += std::string(":") + s;
  curl_free(s);
  s = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PATH, &s, 0) == CURLUE_OK) p.target = s;
  curl_free(s);
  s = nullptr;
  if (curl_url_get(u.get(), CURLUPART_QUERY, &s, 0) == CURLUE_OK) p.target += std::string("?") + s;
  curl_free(s);
  return p;
}

// One response as it arrives.
struct Transfer {
  bool no_content = false;  // HEAD
  // A view of run_fetch's method string, which lives for the whole round.
  std::string_view method;
  int followed = 0;
  ContentSink* sink = nullptr;
  ResponseHead head;
  bool head_done = false;  // the final head is in
  RedirectStep step;       // decided when the head is in
  std::optional<std::string> head_failure;
  bool gzip = false;
  GzipDecoder gunzip;
  std::string body;        // the last response's content, when there is no sink
  std::size_t read = 0;    // content bytes so far, after decoding
  // Set when the limit is reached, so that the write error this causes is taken for a normal end.
  bool capped = false;
  // Each callback that sees traffic moves this forward; on_progress measures idleness from it.
  Clock::time_point last_data = Clock::now();
  std::chrono::milliseconds idle_limit{};
  bool idle_expired = false;
  // The last upload count seen, so that a request body still being sent counts as traffic.
  curl_off_t uploaded = 0;

  bool last() const { return step.kind == RedirectStep::result; }
  // Only the response that is returned keeps content, and 204, 304 and HEAD responses have none.
  bool carries_content() const {
    const int s = head.status();
    return last() && !no_content && s != 204 && s != 304;
  }
};

// libcurl calls this once per head line, status line included, for every response of the round.
// Returning anything but len aborts the transfer with a write error.
size_t on_header(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const size_t len = size * n;
  t->last_data = Clock::now();
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A head line that add_line refuses stops the transfer; run_fetch reports the stored text
  // instead of the write error.
  if (auto failure = t->head.add_line(line)) {
    t->head_failure = std::move(failure);
    return 0;
  }
  // head_done makes the step, the gzip flag and the sink's head happen once per round.
  if (t->head.complete() && !t->head_done) {
    t->head_done = true;
    t->gzip = t->head.gzip_coded();
    // Decided before any content arrives, so deliver knows whether to keep it.
    t->step = redirect_step(t->head.status(), t->method, t->head.first("location").has_value(), t->followed);
    if (t->sink && t->last()) {
      t->sink->head(static_cast<std::uint16_t>(t->head.status()), t->head.result_headers());
    } else if (t->carries_content()) {
      // The size the hub announces, when it is plain: one buffer, no growing copies.
      if (auto length = t->head.first("content-length"); length && !t->gzip) {
        // Only a plain decimal is trusted. "1000" reserves 1000 bytes, while "12abc" stops with
        // end not at the terminator. An empty value passes the end test, so the emptiness check
        // rejects it. The reservation never exceeds FETCH_BODY_LIMIT.
        char* end = nullptr;
        const unsigned long long n = std::strtoull(length->c_str(), &end, 10);
        if (end && *end == '\0' && !length->empty())
          t->body.reserve(std::min<unsigned long long>(n, FETCH_BODY_LIMIT));
      }
    }
  }
  return len;
}

void deliver(Transfer* t, std::string_view bytes) {
  // Bytes that are read but not kept still count, so the limit also bounds a redirect's content.
  t->read += bytes.size();
  // A redirect's content and one that no status allows are read, not kept.
  if (!t->carries_content() || bytes.empty()) return;
  if (t->sink)
    t->sink->content(bytes);
  else
    t->body.append(bytes);
}

// room cannot underflow: read never passes the limit, and the call that reaches it ends the
// transfer. For example, with 100 bytes of room and a 4096-byte chunk, 100 bytes are delivered,
// read hits the limit, and 0 is returned. A gzip feed that fails returns 0 too; its error is read
// after perform.
size_t on_body(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const size_t len = size * n;
  t->last_data = Clock::now();
  const std::size_t room = FETCH_BODY_LIMIT - t->read;
  if (t->gzip) {
    if (!t->gunzip.feed(std::string_view(data, len), room, [t](std::string_view piece) { deliver(t, piece); }))
      return 0;
  } else {
    deliver(t, std::string_view(data, std::min(len, room)));
  }
  // What lies beyond the limit is not read at all.
  if (t->read >= FETCH_BODY_LIMIT) {
    t->capped = true;
    return 0;
  }
  return len;
}

// libcurl calls this while connecting and transferring, not only when data moves. A non-zero
// return aborts the transfer. With an idle_limit of zero, the first call already aborts.
int on_progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(p);
  const auto now = Clock::now();
  if (ulnow != t->uploaded) {
    t->uploaded = ulnow;
    t->last_data = now;
  }
  if (now - t->last_data >= t->idle_limit) {
    t->idle_expired = true;
    return 1;
  }
  return 0;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Slist = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// For a non-empty list, curl_slist_append returns the same head, so reset alone would free the
// list still in use; release comes first. When the append fails, the list stays as it was and the
// line is dropped.
void append(Slist& list, const std::string& line) {
  curl_slist* l = curl_slist_append(list.get(), line.c_str());
  if (l) {
    list.release();
    list.reset(l);
  }
}

// Built once per process from the running libcurl's version.
const std::string& user_agent() {
  static const std::string ua = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
  return ua;
}

// The request head's size as libcurl writes it: request line, headers, blank line.
std::size_t request_head_size(const std::string& method, const UrlParts& url, const HeaderList& headers,
                              const std::optional<std::string>& body) {
  // Each term is the length of a line libcurl writes. For method "GET" and target "/a", this gives
  // 3 + 1 + 2 + 11 = 17 for "GET /a HTTP/1.1\r\n". "Host: " and CRLF add 8. Default User-Agent,
  // Accept and Accept-Encoding lines count only when the caller does not set them, and
  // Content-Length only with a body. The final 2 is the blank line.
  std::size_t size = method.size() + 1 + url.target.size() + 11;  // "… HTTP/1.1\r\n"
  size += 8 + url.host_line.size();                              // "Host: …\r\n"
  for (const auto& [name, value] : headers) size += name.size() + 2 + value.size() + 2;
  if (!has_header(headers, "user-agent")) size += 14 + user_agent().size();
  if (!has_header(headers, "accept")) size += 13;
  if (!has_header(headers, "accept-encoding") && !has_header(headers, "range")) size += 23;
  if (body) size += 18 + std::to_string(body->size()).size();
  return size + 2;
}

}  // namespace

std::variant<FetchResult, std::string> run_fetch(FetchRequest request, const FetchOptions& options,
                                                 ContentSink* sink) {
  // A method with a blank or a line break would let the page write its own request line.
  if (!is_http_token(request.method))
    return "Bad Method: invalid HTTP method '" + request.method + "'";
  // Refused headers end the call before any network work, with the text request_headers gives.
  auto checked = request_headers(request.headers);
  if (auto* failure = std::get_if<std::string>(&checked)) return *failure;
  HeaderList headers = std::move(std::get<HeaderList>(checked));

  // Parsed as a client parses an address: a blank or a letter beyond ASCII is percent-encoded.
  std::string url = resolve_location(request.url, request.url).value_or(request.url);

  // The static initializer runs once, thread-safe. If it fails, every later call fails at the next
  // line.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  Easy easy(curl_ready ? curl_easy_init() : nullptr, &curl_easy_cleanup);
  if (!easy) return failure_text(request.url, "Network Error", "", "could not create the HTTP client");
  CURL* h = easy.get();

  // Both may change between rounds: a redirect can switch the method and always drops the body.
  std::string method = request.method;
  std::optional<std::string> body = std::move(request.body);
  // followed is the number of redirects already taken; redirect_step ends the loop at its limit.
  for (int followed = 0;; ++followed) {
    // Checked each round, because a Location can name any scheme.
    const std::string scheme = url_scheme(url);
    if (scheme != "http" && scheme != "https") return failure_text(request.url, "Unknown Scheme", "", "");
    const auto parts = url_parts(url);
    if (!parts) return failure_text(request.url, "Bad URL", "", "");
    // Checked before anything is sent; a redirect's location is too short to matter.
    if (followed == 0 && request_head_size(method, *parts, headers, body) > kMaxRequestHead)
      return "Bad Header: request head longer than " + std::to_string(kMaxRequestHead) + " bytes";

    // Rebuilt each round, since drop_redirect_headers may change headers between rounds.
    Slist list(nullptr, &curl_slist_free_all);
    // libcurl sends "name;" as a header with an empty value; "name:" would remove the header
    // instead.
    for (const auto& [name, value] : headers) append(list, value.empty() ? name + ";" : name + ": " + value);
    // Only the headers the exchange itself adds: nothing of libcurl's own for a content.
    if (!has_header(headers, "accept-encoding") && !has_header(headers, "range"))
      append(list, "Accept-Encoding: gzip");
    // An empty "Content-Type:" keeps libcurl from adding its form type to a body it sends through
    // POSTFIELDS.
    if (body && !has_header(headers, "content-type")) append(list, "Content-Type:");
    // An empty "Expect:" keeps libcurl from adding "Expect: 100-continue" and waiting for the
    // server's go-ahead.
    if (body && !has_header(headers, "expect")) append(list, "Expect:");

    // A fresh Transfer per round, so no head, step or count leaks from a redirect into the next
    // response.
    Transfer t;
    t.no_content = method == "HEAD";
    t.method = method;
    t.followed = followed;
    t.sink = sink;
    t.idle_limit = options.idle_limit;
    char error[CURL_ERROR_SIZE] = "";
    Slist connect_to(nullptr, &curl_slist_free_all);
    for (const auto& m : options.connect_to) append(connect_to, m);

    // Reset clears every option of the last round but keeps the handle's connections, so a
    // redirect to the same host can reuse one.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // and the environment's proxy settings unread
    // "*" exempts every host from any proxy.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
    // The loop follows redirects itself, so redirect_step's method rules and drop_redirect_headers
    // apply to every hop.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Content arrives still coded, so gzip is undone in on_body and the limit counts decoded
    // bytes.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Keeps libcurl's timeouts from using signals, which a process with threads cannot share.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    // With its default upload buffer libcurl sends a request head of more than about 128 KiB
    // only in part and then waits for nothing; this size covers every head it accepts.
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent().c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Without this, libcurl never calls on_progress, and the idle limit would not apply.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
    if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
    // Makes libcurl read no content after a HEAD response's head.
    if (t.no_content) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (body) {
      // POSTFIELDS does not copy, and body outlives perform.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    // A HEAD without a body is already sent as HEAD through NOBODY.
    if (!t.no_content || body) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());

    const CURLcode rc = curl_easy_perform(h);

    // The idle abort surfaces as an aborted-by-callback code, so it is reported before the generic
    // transfer failure.
    if (t.idle_expired) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.idle_limit).count();
      return failure_text(request.url, "Network Error", "no data received for " + std::to_string(seconds) + " s",
                          "timed out reading response");
    }
    // Header and gzip failures caused the write error themselves, so their own texts come before
    // rc.
    if (t.head_failure) return request.url + ": " + *t.head_failure;
    if (!t.gunzip.error().empty()) return t.gunzip.error();
    // A write error with capped set is the deliberate stop at the limit, and the response counts
    // as complete.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.capped)) {
      long os_errno = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
      return transfer_failure_text(
          {rc, request.url, parts->host, parts->port, os_errno, error, t.head.status_read(), t.head_done});
    }
    // libcurl takes a connection closed inside the head, or after an interim one, for its end.
    if (!t.head_done)
      return failure_text(request.url, "Network Error", "", "connection closed before the end of the response head");
    // A gzip stream cut short is a failure, unless the cap cut it on purpose.
    if (t.gzip && t.gunzip.truncated() && !t.capped) return std::string("unexpected end of file");

    // The number is the count of 3xx responses seen, including the refused last one.
    if (t.step.kind == RedirectStep::too_many)
      return failure_text(request.url, "Too Many Redirects",
                          "reached max redirects (" + std::to_string(kMaxRedirects + 1) + ")", "");
    // With a sink, t.body stayed empty because deliver sent everything there.
    if (t.step.kind == RedirectStep::result) {
      FetchResult result;
      result.status = static_cast<std::uint16_t>(t.head.status());
      result.headers = t.head.result_headers();
      result.body = std::move(t.body);
      return result;
    }
    // A follow step is chosen only when a Location came, so the value is present.
    const std::string location = *t.head.first("location");
    auto next = resolve_location(url, location);
    if (!next) return failure_text(request.url, "Bad URL", "Bad redirection: " + location, "");
    url = std::move(*next);
    method = t.step.method;
    // No redirected request sends the first request's body, whatever its method.
    body.reset();
    drop_redirect_headers(headers);
  }
}
