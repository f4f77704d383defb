#pragma once
// Failure texts of a hub fetch: the request's address, ": ", the kind, ": " the detail when there
// is one, ": " the cause when there is one.
#include <cstddef>
#include <string>
#include <string_view>

enum class FailureKind {
  bad_url,
  unknown_scheme,
  dns_failed,
  connection_failed,
  too_many_redirects,
  bad_status,
  bad_header,
  network_error,
  bad_method,
  given_up,
};

struct FailureKindText {
  FailureKind kind;
  std::string_view text;
};

// Every kind's text: the one place they are written.
inline constexpr FailureKindText kFailureKinds[] = {
    {FailureKind::bad_url, "Bad URL"},                          // an address or location that does not parse
    {FailureKind::unknown_scheme, "Unknown Scheme"},            // neither http nor https
    {FailureKind::dns_failed, "Dns Failed"},                    // name resolution
    {FailureKind::connection_failed, "Connection Failed"},      // connecting, the TLS handshake
    {FailureKind::too_many_redirects, "Too Many Redirects"},    // a fifth redirect in a row
    {FailureKind::bad_status, "Bad Status"},                    // a status line, or a reply that is no HTTP
    {FailureKind::bad_header, "Bad Header"},                    // a request header or head, a response header
    {FailureKind::network_error, "Network Error"},              // sending, receiving, the idle limit
    {FailureKind::bad_method, "Bad Method"},                    // a method that is no HTTP token
    {FailureKind::given_up, "Given Up"},                        // the page gave the call up
};

// Each row sits at its kind's place, so a kind is its row's index.
static_assert([] {
  std::size_t i = 0;
  for (const auto& row : kFailureKinds)
    if (static_cast<std::size_t>(row.kind) != i++) return false;
  return i == static_cast<std::size_t>(FailureKind::given_up) + 1;
}());

constexpr std::string_view kind_text(FailureKind kind) { return kFailureKinds[static_cast<std::size_t>(kind)].text; }

// The text without the address in front: the kind, then ": " and the detail when there is one.
inline std::string failure_text(FailureKind kind, std::string_view detail = {}) {
  std::string s(kind_text(kind));
  if (!detail.empty()) s.append(": ").append(detail);
  return s;
}

// The whole text; an empty url leaves the address out.
inline std::string failure_text(std::string_view url, FailureKind kind, std::string_view detail = {},
                                std::string_view cause = {}) {
  std::string s = url.empty() ? std::string() : std::string(url) + ": ";
  s += failure_text(kind, detail);
  if (!cause.empty()) s.append(": ").append(cause);
  return s;
}

struct TransferFailure {
  int code = 0;              // libcurl's CURLcode; 0 is none
  std::string url;           // the request's address, as the page sent it
  std::string host;          // of the request that failed
  long port = 0;
  long os_errno = 0;         // the system's error number behind the failure, 0 when none
  std::string message;       // libcurl's own words
  bool status_received = false;  // the status line was read: a reply that is no HTTP now is a header's
  bool head_received = false;
};

// A failed transfer, mapped onto the failure kinds. Once the response head has arrived, a
// failure is one of reading the content and is reported in its own words.
std::string transfer_failure_text(const TransferFailure& f);

// The system's message for an error number, as "… (os error N)".
std::string os_error_text(long os_errno);
