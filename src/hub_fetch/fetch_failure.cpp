#include "src/hub_fetch/fetch_failure.hpp"

#include <curl/curl.h>

#include <cstring>

namespace {

enum class Detail { none, dns_name, connect, tls, message, head_line };

struct KindRow {
  CURLcode code;
  FailureKind kind;
  Detail detail;
};

// libcurl's codes for a transfer that failed before the response head was complete. The hub
// fetch meets those of connecting and of moving bytes (the head it reads itself); the others
// keep their kinds for any transfer that libcurl reads whole (WEIRD_SERVER_REPLY, GOT_NOTHING,
// PARTIAL_FILE and OUT_OF_MEMORY's header line no longer arise there). A code missing here is a
// "Network Error" in libcurl's words.
constexpr KindRow kKinds[] = {
    {CURLE_URL_MALFORMAT, FailureKind::bad_url, Detail::message},
    {CURLE_UNSUPPORTED_PROTOCOL, FailureKind::bad_status, Detail::message},  // also a reply that is no HTTP
    {CURLE_COULDNT_RESOLVE_HOST, FailureKind::dns_failed, Detail::dns_name},
    {CURLE_COULDNT_CONNECT, FailureKind::connection_failed, Detail::connect},
    {CURLE_OPERATION_TIMEDOUT, FailureKind::connection_failed, Detail::connect},
    {CURLE_SSL_CONNECT_ERROR, FailureKind::connection_failed, Detail::tls},
    {CURLE_PEER_FAILED_VERIFICATION, FailureKind::connection_failed, Detail::tls},
    {CURLE_SSL_CERTPROBLEM, FailureKind::connection_failed, Detail::tls},
    {CURLE_SSL_CIPHER, FailureKind::connection_failed, Detail::tls},
    {CURLE_SSL_CACERT_BADFILE, FailureKind::connection_failed, Detail::tls},
    {CURLE_SSL_ISSUER_ERROR, FailureKind::connection_failed, Detail::tls},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, FailureKind::connection_failed, Detail::tls},
    {CURLE_SSL_INVALIDCERTSTATUS, FailureKind::connection_failed, Detail::tls},
    {CURLE_SSL_ENGINE_INITFAILED, FailureKind::connection_failed, Detail::tls},
    {CURLE_WEIRD_SERVER_REPLY, FailureKind::bad_status, Detail::message},
    {CURLE_SEND_ERROR, FailureKind::network_error, Detail::none},
    {CURLE_RECV_ERROR, FailureKind::network_error, Detail::none},
    {CURLE_GOT_NOTHING, FailureKind::network_error, Detail::none},
    {CURLE_PARTIAL_FILE, FailureKind::network_error, Detail::none},
    // libcurl's own header buffer refuses a line of 100 KiB with this code and no words
    {CURLE_OUT_OF_MEMORY, FailureKind::network_error, Detail::head_line},
};

}  // namespace

std::string os_error_text(long os_errno) {
  return std::string(std::strerror(static_cast<int>(os_errno))) + " (os error " + std::to_string(os_errno) + ")";
}

std::string transfer_failure_text(const TransferFailure& f) {
  const auto code = static_cast<CURLcode>(f.code);
  const std::string cause = f.os_errno ? os_error_text(f.os_errno) : f.message;
  if (f.head_received) return cause.empty() ? std::string(curl_easy_strerror(code)) : cause;

  const KindRow* row = nullptr;
  for (const auto& r : kKinds)
    if (r.code == code) row = &r;
  const std::string message = f.message.empty() ? curl_easy_strerror(code) : f.message;
  if (code == CURLE_WEIRD_SERVER_REPLY && f.status_received)
    return failure_text(f.url, FailureKind::bad_header, message);
  if (!row) return failure_text(f.url, FailureKind::network_error, "", message);
  switch (row->detail) {
    case Detail::dns_name:
      return failure_text(f.url, row->kind, "resolve dns name '" + f.host + ":" + std::to_string(f.port) + "'", message);
    case Detail::connect:
      return failure_text(f.url, row->kind, "Connect error",
                          code == CURLE_OPERATION_TIMEDOUT ? "connection timed out"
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
