#pragma once
// Failure texts of a hub fetch: the request's address, ": ", the kind, ": " the detail when there
// is one, ": " the cause when there is one.
#include <curl/curl.h>

#include <string>

struct TransferFailure {
  CURLcode code = CURLE_OK;
  std::string url;           // the request's address, as the page sent it
  std::string host;          // of the request that failed
  long port = 0;
  long os_errno = 0;         // the system's error number behind the failure, 0 when none
  std::string message;       // libcurl's own words
  bool status_received = false;  // the status line was read: a reply that is no HTTP now is a header's
  bool head_received = false;
};

std::string failure_text(const std::string& url, const std::string& kind, const std::string& detail,
                         const std::string& cause);

// A failed transfer, mapped onto the failure kinds. Once the response head has arrived, a
// failure is one of reading the content and is reported in its own words.
std::string transfer_failure_text(const TransferFailure& f);

// The system's message for an error number, as "… (os error N)".
std::string os_error_text(long os_errno);
