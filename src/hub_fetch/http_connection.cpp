/*
 * Uses libcurl in connect-only mode: open resolves the name, connects and sets up TLS, then send,
 * recv and wait work on the socket libcurl reports for that handle. Errors from open, send and
 * recv pass through failed, which fills failure_ from the code, the OS error number and libcurl's
 * error buffer. interrupt reads the socket number that open stored in the atomic socket_, so
 * another thread can call it.
 */
#include "src/hub_fetch/http_connection.hpp"

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// libcurl calls on_progress at least once a second while it connects.
struct Progress {
  Clock::time_point start = Clock::now();
  std::chrono::milliseconds idle_limit;
  std::stop_token given_up;
  bool expired = false;
};

// Any nonzero return aborts curl_easy_perform. It stops for a stop request, or once the time since
// open began reaches idle_limit, whatever byte counts libcurl passes.
int on_progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* progress = static_cast<Progress*>(p);
  if (progress->given_up.stop_requested()) return 1;
  if (Clock::now() - progress->start < progress->idle_limit) return 0;
  progress->expired = true;
  return 1;
}

using Slist = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

struct HttpConnection::Easy {
  explicit Easy(CURL* h) : handle(h) {}
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
  ~Easy() { curl_easy_cleanup(handle); }

  CURL* handle;
  char error[CURL_ERROR_SIZE] = "";
};

HttpConnection::HttpConnection() {
  // A function-local static runs the global setup once per process. If that setup failed, every
  // later connection is left without a handle and usable() is false.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return;
  // open uses easy_ without a check, so callers need usable() first.
  if (CURL* h = curl_easy_init()) easy_ = std::make_unique<Easy>(h);
}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::open(const std::string& url, const FetchOptions& options, std::stop_token given_up) {
  CURL* h = easy_->handle;
  Slist connect_to(nullptr, &curl_slist_free_all);
  for (const auto& m : options.connect_to)
    if (curl_slist* l = curl_slist_append(connect_to.get(), m.c_str())) {
      // curl_slist_append returns the list's head, which is the same pointer once the list exists.
      // Releasing before reset keeps reset from freeing the list it is given, and a failed append
      // skips that mapping and keeps the list so far.
      connect_to.release();
      connect_to.reset(l);
    }
  // progress lives in this frame, and libcurl holds its address for the perform.
  Progress progress;
  progress.idle_limit = options.idle_limit;
  progress.given_up = std::move(given_up);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Offers HTTP/1.1 alone in the TLS handshake: the exchange speaks nothing else.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // and the environment's proxy settings unread
  // "*" exempts every host from any proxy.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
  // Keeps libcurl from using signals for its timeouts, which matters when other threads run.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The buffer lives in Easy beside the handle, so libcurl can write to it on any later call.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, easy_->error);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  const CURLcode rc = curl_easy_perform(h);
  // The callback belongs to this call only.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, nullptr);
  if (rc == CURLE_OK) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket);
    // The socket is stored for interrupt(). CURL_SOCKET_BAD becomes -1, so interrupt then does
    // nothing.
    socket_ = socket == CURL_SOCKET_BAD ? -1 : static_cast<int>(socket);
    return true;
  }
  failed(rc);
  // idle is set only when the callback aborted for time; a stop request aborts too but leaves idle
  // false.
  failure_.idle = progress.expired;
  return false;
}

HttpConnection::Io HttpConnection::failed(int code) {
  failure_.code = code;
  curl_easy_getinfo(easy_->handle, CURLINFO_OS_ERRNO, &failure_.os_errno);
  failure_.message = easy_->error;
  return Io::failed;
}

HttpConnection::Io HttpConnection::send(const char* data, std::size_t size, std::size_t& sent) {
  sent = 0;
  const CURLcode rc = curl_easy_send(easy_->handle, data, size, &sent);
  if (rc == CURLE_OK) return Io::ok;
  if (rc == CURLE_AGAIN) return Io::again;
  return failed(rc);
}

HttpConnection::Io HttpConnection::recv(char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  const CURLcode rc = curl_easy_recv(easy_->handle, buffer, size, &got);
  // Success with no bytes is how curl_easy_recv reports that the peer closed.
  if (rc == CURLE_OK) return got ? Io::ok : Io::closed;
  if (rc == CURLE_AGAIN) return Io::again;
  return failed(rc);
}

void HttpConnection::wait(bool for_write, std::chrono::milliseconds timeout) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  curl_easy_getinfo(easy_->handle, CURLINFO_ACTIVESOCKET, &socket);
  if (socket == CURL_SOCKET_BAD) return;
  // POLLIN is always asked for, so a wait for writing also returns once data arrives.
  pollfd p{socket, static_cast<short>(POLLIN | (for_write ? POLLOUT : 0)), 0};
  // A wait interrupted by the system simply ends early: the caller looks again.
  poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
}

void HttpConnection::interrupt() {
  // shutdown rather than close keeps the descriptor valid for libcurl. Reading the atomic once
  // keeps the check and the call on the same value.
  if (const int socket = socket_; socket >= 0) shutdown(socket, SHUT_RDWR);
}
