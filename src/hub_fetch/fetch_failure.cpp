#include "src/hub_fetch/fetch_failure.hpp"

#include <cstring>

namespace {

enum class Detail { none, dns_name, connect, tls, message, head_line };

struct KindRow {
  CURLcode code;
  const char* kind;
  Detail detail;
};

// libcurl's codes for a transfer that failed before the response head was complete. The hub
// fetch meets those of connecting and of moving bytes (the head it reads itself); the others
// keep their kinds for any transfer that libcurl reads whole. A code missing here is a
// "Network Error" in libcurl's words.
constexpr KindRow kKinds[] = {
    {CURLE_URL_MALFORMAT, "Bad URL", Detail::message},
    {CURLE_UNSUPPORTED_PROTOCOL, "Bad Status", Detail::message},  // also a reply that is no HTTP
    {CURLE_COULDNT_RESOLVE_HOST, "Dns Failed", Detail::dns_name},
    {CURLE_COULDNT_CONNECT, "Connection Failed", Detail::connect},
    {CURLE_OPERATION_TIMEDOUT, "Connection Failed", Detail::connect},
    {CURLE_SSL_CONNECT_ERROR, "Connection Failed", Detail::tls},
    {CURLE_PEER_FAILED_VERIFICATION, "Connection Failed", Detail::tls},
    {CURLE_SSL_CERTPROBLEM, "Connection Failed", Detail::tls},
    {CURLE_SSL_CIPHER, "Connection Failed", Detail::tls},
    {CURLE_SSL_CACERT_BADFILE, "Connection Failed", Detail::tls},
    {CURLE_SSL_ISSUER_ERROR, "Connection Failed", Detail::tls},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, "Connection Failed", Detail::tls},
    {CURLE_SSL_INVALIDCERTSTATUS, "Connection Failed", Detail::tls},
    {CURLE_SSL_ENGINE_INITFAILED, "Connection Failed", Detail::tls},
    {CURLE_WEIRD_SERVER_REPLY, "Bad Status", Detail::message},
    {CURLE_SEND_ERROR, "Network Error", Detail::none},
    {CURLE_RECV_ERROR, "Network Error", Detail::none},
    {CURLE_GOT_NOTHING, "Network Error", Detail::none},
    {CURLE_PARTIAL_FILE, "Network Error", Detail::none},
    // libcurl's own header buffer refuses a line of 100 KiB with this code and no words
    {CURLE_OUT_OF_MEMORY, "Network Error", Detail::head_line},
};

}  // namespace

std::string os_error_text(long os_errno) {
  return std::string(std::strerror(static_cast<int>(os_errno))) + " (os error " + std::to_string(os_errno) + ")";
}

std::string failure_text(const std::string& url, const std::string& kind, const std::string& detail,
                         const std::string& cause) {
  std::string s = url.empty() ? kind : url + ": " + kind;
  if (!detail.empty()) s += ": " + detail;
  if (!cause.empty()) s += ": " + cause;
  return s;
}

std::string transfer_failure_text(const TransferFailure& f) {
  const std::string cause = f.os_errno ? os_error_text(f.os_errno) : f.message;
  if (f.head_received) return cause.empty() ? std::string(curl_easy_strerror(f.code)) : cause;

  const KindRow* row = nullptr;
  for (const auto& r : kKinds)
    if (r.code == f.code) row = &r;
  const std::string message = f.message.empty() ? curl_easy_strerror(f.code) : f.message;
  if (f.code == CURLE_WEIRD_SERVER_REPLY && f.status_received) return failure_text(f.url, "Bad Header", message, "");
  if (!row) return failure_text(f.url, "Network Error", "", message);
  switch (row->detail) {
    case Detail::dns_name:
      return failure_text(f.url, row->kind, "resolve dns name '" + f.host + ":" + std::to_string(f.port) + "'", message);
    case Detail::connect:
      return failure_text(f.url, row->kind, "Connect error",
                          f.code == CURLE_OPERATION_TIMEDOUT ? "connection timed out"
                                                             : (f.os_errno ? os_error_text(f.os_errno) : message));
    case Detail::tls:
      return failure_text(f.url, row->kind, "tls connection init failed", message);
    case Detail::message:
      return failure_text(f.url, row->kind, message, "");
    case Detail::head_line:
      if (f.status_received) return failure_text(f.url, row->kind, "", "header field longer than 102400 bytes");
      break;
    case Detail::none:
      break;
  }
  return failure_text(f.url, row->kind, "", f.os_errno ? os_error_text(f.os_errno) : message);
}
